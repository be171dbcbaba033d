# The window model, dialog manager, controls, message boxes and the two backends.
target_sources(platform PRIVATE
  start.cpp
  backend.cpp
  window_model.cpp
  message.cpp
  dialog.cpp
  message_box.cpp
  placement.cpp
  input.cpp
  controls/button.cpp
  controls/edit.cpp
  controls/static.cpp
  controls/combo.cpp
  controls/ip_address.cpp
  controls/progress.cpp
  headless/driver.cpp
  terminal/screen.cpp
)
