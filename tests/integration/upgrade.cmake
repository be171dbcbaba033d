# upgrade tests (integration)
teloq_test(tftp_session_test SOURCES tftp/session_test.cpp TIMEOUT 150)
