# logic tests (e2e)
