# requests tests (e2e)
