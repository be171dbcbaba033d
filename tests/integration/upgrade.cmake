# upgrade tests (integration)
teloq_test(tftp_session_test SOURCES tftp/session_test.cpp TIMEOUT 150)
teloq_test(tftp_real_clients_test SOURCES tftp/real_clients_test.cpp TIMEOUT 150)
