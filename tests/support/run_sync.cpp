namespace ruvo::test {}
