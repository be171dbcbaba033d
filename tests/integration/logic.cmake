# logic tests (integration)
