// Stands in for an xmlsec that is not ABI-compatible with 1.2.18.
extern "C" int xmlSecCheckVersionExt(int, int, int, int) {
    return 0;
}
