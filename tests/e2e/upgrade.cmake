# upgrade tests (e2e): whole runs against the simulated device in a private network, in a child
# process on the headless backend and in a real terminal under tmux.
if(TARGET teloq-device AND TARGET teloq-sample-image)
  teloq_test(app_launch_e2e_test SOURCES app/launch_test.cpp ../support/whole_run.cpp NETNS TIMEOUT 180 LABELS upgrade)
  target_compile_definitions(app_launch_e2e_test PRIVATE TELOQ_DEVICE_PATH="$<TARGET_FILE:teloq-device>"
                             TELOQ_SAMPLE_IMAGE="$<TARGET_FILE:teloq-sample-image>")
  add_dependencies(app_launch_e2e_test teloq-device teloq-sample-image)
endif()
if(TARGET teloq-device AND TARGET teloq-sample-image AND TARGET teloq-package)
  teloq_test(terminal_upgrade_e2e_test SOURCES terminal_upgrade_test.cpp NETNS TIMEOUT 180 LABELS upgrade)
  target_compile_definitions(terminal_upgrade_e2e_test PRIVATE TELOQ_DEVICE_PATH="$<TARGET_FILE:teloq-device>"
                             TELOQ_SAMPLE_IMAGE="$<TARGET_FILE:teloq-sample-image>"
                             TELOQ_PACKAGE="$<TARGET_FILE:teloq-package>")
  add_dependencies(terminal_upgrade_e2e_test teloq-device teloq-sample-image teloq-package)
endif()
