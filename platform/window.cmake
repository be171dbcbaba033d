# The window model, dialog manager, controls, message boxes and the two backends.
target_sources(platform PRIVATE
  start.cpp
  backend.cpp
  backend_choice.cpp
  window_model.cpp
  message.cpp
  dialog.cpp
  message_box.cpp
  placement.cpp
  input.cpp
  layout.cpp
  display_text.cpp
  controls/button.cpp
  controls/edit.cpp
  controls/static.cpp
  controls/combo.cpp
  controls/ip_address.cpp
  controls/address_field.cpp
  controls/progress.cpp
  headless/driver.cpp
  terminal/screen.cpp
  terminal/draw.cpp
  terminal/keys.cpp
  terminal/view.cpp
)
# The terminal backend draws with ncurses, wide-character build (for the icon's half blocks).
set(CURSES_NEED_NCURSES TRUE)
set(CURSES_NEED_WIDE TRUE)
find_package(Curses REQUIRED)
target_link_libraries(platform PRIVATE ${CURSES_LIBRARIES})
