# window tests (e2e): the terminal backend under tmux with a small program of its own, and the
# packaged tool started without a terminal.
add_executable(window_terminal_demo platform/terminal_demo.cpp)
teloq_warnings(window_terminal_demo)
target_link_libraries(window_terminal_demo PRIVATE platform)
teloq_test(platform_terminal_test SOURCES platform/terminal_test.cpp TIMEOUT 120)
target_compile_definitions(platform_terminal_test PRIVATE TERMINAL_DEMO="$<TARGET_FILE:window_terminal_demo>")
add_dependencies(platform_terminal_test window_terminal_demo)

teloq_test(platform_no_terminal_test SOURCES platform/no_terminal_test.cpp TIMEOUT 120)
target_compile_definitions(platform_no_terminal_test PRIVATE
  GENERIC_TOOL="$<TARGET_FILE:teloq-upgrade>"
  PACKAGE="$<TARGET_FILE:teloq-package>"
  SAMPLE_IMAGE="$<TARGET_FILE:teloq-sample-image>")
add_dependencies(platform_no_terminal_test teloq-upgrade teloq-package teloq-sample-image)
