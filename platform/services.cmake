# System services, sockets, resources and the package reader.
target_sources(platform PRIVATE
  crt.cpp
  thread.cpp
  clock.cpp
  format.cpp
  strings.cpp
  process.cpp
  trace.cpp
  sockets.cpp
  port_helper.cpp
  socket_wait.cpp
  console_control.cpp
  host_addresses.cpp
  resources.cpp
  package.cpp
  package_info.cpp
  package_file.cpp
  executable.cpp
  sha256.cpp
  signature.cpp
  signature_openssl.cpp
)
