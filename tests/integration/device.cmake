# device tests (integration)
