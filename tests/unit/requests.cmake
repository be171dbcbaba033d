# requests tests (unit)
teloq_test(web_request_test SOURCES web/request_test.cpp)
