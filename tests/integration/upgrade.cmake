# upgrade tests (integration): the TFTP server's parts on loopback.
teloq_test(tftp_session_test SOURCES tftp/session_test.cpp TIMEOUT 150 LABELS upgrade)
teloq_test(tftp_real_clients_test SOURCES tftp/real_clients_test.cpp TIMEOUT 150 LABELS upgrade)
if(TARGET teloq-device)
  find_package(OpenSSL REQUIRED)
  foreach(name listener verify)
    teloq_test(tftp_${name}_test SOURCES tftp/${name}_test.cpp device/device_process.cpp LIBS OpenSSL::Crypto
               NETNS TIMEOUT 120 LABELS upgrade)
    target_compile_definitions(tftp_${name}_test PRIVATE TELOQ_DEVICE="$<TARGET_FILE:teloq-device>")
    add_dependencies(tftp_${name}_test teloq-device)
  endforeach()
endif()
teloq_test(tftp_send_failure_test SOURCES tftp/send_failure_test.cpp NETNS TIMEOUT 60 LABELS upgrade)
