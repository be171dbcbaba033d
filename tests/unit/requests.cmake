# requests tests (unit)
teloq_test(web_request_test SOURCES web/request_test.cpp)
teloq_test(app_query_test SOURCES app/query_test.cpp)
