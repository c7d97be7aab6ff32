namespace ruvo::testing {
}
