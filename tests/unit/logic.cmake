# logic tests (unit): MD5, Digest authentication, the device page, addresses, version values and
# the platform's C runtime.
teloq_test(md5_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/web/md5_test.cpp)
teloq_test(digest_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/web/digest_test.cpp)
teloq_test(device_page_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/web/device_page_test.cpp)
teloq_test(address_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/app/address_test.cpp)
teloq_test(version_value_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/app/version_value_test.cpp)
teloq_test(crt_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/platform/crt_test.cpp)
