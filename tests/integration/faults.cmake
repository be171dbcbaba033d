# faults tests (integration): whole runs against the simulated device in a private network while
# datagrams are lost, duplicated, reordered or flooded, and while the device's web replies misbehave.
if(TARGET teloq-device AND TARGET teloq-sample-image)
  find_package(OpenSSL REQUIRED)
  foreach(name transfer http)
    if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/faults/${name}_faults_test.cpp)
      teloq_test(faults_${name}_test SOURCES faults/${name}_faults_test.cpp ../support/whole_run.cpp ../support/device_run.cpp faults/net_faults.cpp
                 device/device_process.cpp LIBS OpenSSL::Crypto NETNS TIMEOUT 200 LABELS faults)
      target_compile_definitions(faults_${name}_test PRIVATE TELOQ_DEVICE="$<TARGET_FILE:teloq-device>"
                                 TELOQ_SAMPLE_IMAGE="$<TARGET_FILE:teloq-sample-image>")
      add_dependencies(faults_${name}_test teloq-device teloq-sample-image)
    endif()
  endforeach()
endif()
