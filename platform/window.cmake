# The window model, dialog manager, controls, message boxes and the two backends.
target_sources(platform PRIVATE
  start.cpp
)
