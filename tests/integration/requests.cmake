# requests tests (integration)
