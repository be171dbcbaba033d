# device tests (integration): the simulated device against plain clients and a scripted TFTP server.
find_package(OpenSSL REQUIRED)
foreach(name http tftp)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/device/${name}_test.cpp)
    teloq_test(device_${name}_test SOURCES device/${name}_test.cpp device/device_process.cpp
               LIBS OpenSSL::Crypto NETNS TIMEOUT 240)
    target_compile_definitions(device_${name}_test PRIVATE TELOQ_DEVICE="$<TARGET_FILE:teloq-device>")
    add_dependencies(device_${name}_test teloq-device)
  endif()
endforeach()
