# device tests (e2e)
