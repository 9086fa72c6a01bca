// Stands in for an old libcrypto: a development build of 1.0.2.
extern "C" unsigned long OpenSSL_version_num() {
    return 0x1000200EUL;
}
