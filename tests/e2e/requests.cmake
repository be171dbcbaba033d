# requests tests (e2e): the packaged tool in a real terminal against the simulated device.
if(TARGET teloq-device AND TARGET teloq-sample-image AND TARGET teloq-package)
  teloq_test(app_query_e2e_test SOURCES app/query_test.cpp TIMEOUT 120)
  target_compile_definitions(app_query_e2e_test PRIVATE TELOQ_DEVICE="$<TARGET_FILE:teloq-device>"
                             TELOQ_SAMPLE_IMAGE="$<TARGET_FILE:teloq-sample-image>"
                             TELOQ_PACKAGE="$<TARGET_FILE:teloq-package>")
  add_dependencies(app_query_e2e_test teloq-device teloq-sample-image teloq-package teloq-upgrade)
endif()
