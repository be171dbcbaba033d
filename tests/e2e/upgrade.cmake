# upgrade tests (e2e): whole runs against the simulated device in a private network.
if(TARGET teloq-device AND TARGET teloq-sample-image)
  find_package(OpenSSL REQUIRED)
  teloq_test(app_launch_e2e_test SOURCES app/launch_test.cpp ../integration/device/device_process.cpp
             LIBS OpenSSL::Crypto NETNS TIMEOUT 180 LABELS upgrade)
  target_compile_definitions(app_launch_e2e_test PRIVATE TELOQ_DEVICE="$<TARGET_FILE:teloq-device>"
                             TELOQ_SAMPLE_IMAGE="$<TARGET_FILE:teloq-sample-image>")
  add_dependencies(app_launch_e2e_test teloq-device teloq-sample-image)
endif()
if(TARGET teloq-device AND TARGET teloq-sample-image AND TARGET teloq-package)
  teloq_test(terminal_upgrade_e2e_test SOURCES terminal_upgrade_test.cpp ../integration/device/device_process.cpp
             LIBS OpenSSL::Crypto NETNS TIMEOUT 180 LABELS upgrade)
  target_compile_definitions(terminal_upgrade_e2e_test PRIVATE TELOQ_DEVICE="$<TARGET_FILE:teloq-device>"
                             TELOQ_SAMPLE_IMAGE="$<TARGET_FILE:teloq-sample-image>"
                             TELOQ_PACKAGE="$<TARGET_FILE:teloq-package>")
  add_dependencies(terminal_upgrade_e2e_test teloq-device teloq-sample-image teloq-package)
endif()
