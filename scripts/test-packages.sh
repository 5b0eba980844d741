# Packages the end-to-end tests use besides the build's own.
QUORVEL_TEST_PACKAGES="python3"
