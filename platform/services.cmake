# System services, sockets, resources and the package reader.
target_sources(platform PRIVATE
  crt.cpp
  socket_wait.cpp
)
