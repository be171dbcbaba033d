# window tests (integration)
