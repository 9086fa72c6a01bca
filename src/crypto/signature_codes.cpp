/*
 * Makes the two control codes from plain text. The text is converted to Windows-1250 and signed
 * with RSA-SHA256 through a single xmlsec sign transform, using the key of a context from
 * InitSign. The raw signature bytes become the Base64 PKP, and their SHA-1 becomes the hex BKP.
 * EncryptDataCert runs the transform inside a transform context that a guard finalises on every
 * return. It points the context's signMethod at that transform only for the duration of the call.
 * Failures return false; exceptions are logged and also leave an encryption error in TErr.
 */
#include <exception>
#include <string>

#include "app/error_texts.h"
#include "app/log.h"
#include "crypto/libeay32dyn.h"
#include "crypto/xml_signature.h"
#include "crypto/xmlsig_internal.h"
#include "platform/base64.h"
#include "platform/cp1250.h"

namespace tarvik {
namespace {

namespace xs = libxmlsecdyn;

// Finalises the transform context on every path.
class TransformCtxGuard {
  public:
    explicit TransformCtxGuard(xmlSecTransformCtx& ctx) : ctx_(ctx) {}
    // Runs on every exit after a successful initialise, including the early returns, so the
    // transforms appended to ctx_ are released with it.
    ~TransformCtxGuard() { xs::xmlSecTransformCtxFinalize(&ctx_); }
    TransformCtxGuard(const TransformCtxGuard&) = delete;
    TransformCtxGuard& operator=(const TransformCtxGuard&) = delete;

  private:
    xmlSecTransformCtx& ctx_;
};

// Returns empty when EVP_Digest fails, and callers treat empty as failure. Each byte becomes its
// high and low nibble, so 0xA3 gives "a3" and a 20-byte SHA-1 gives 40 characters.
std::string Sha1Hex(const std::string& data) {
    namespace lib = libeay32dyn;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (lib::EVP_Digest(data.data(), data.size(), md, &len, lib::EVP_sha1(), nullptr) != 1) {
        return {};
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < len; ++i) {
        hex += kHex[md[i] >> 4];
        hex += kHex[md[i] & 0xF];
    }
    return hex;
}

}  // namespace

bool EncryptDataCert(TErr& err, std::string_view data, std::string& signature,
                     xmlSecDSigCtx* context, xmlSecTransformId transformClass) {
    signature.clear();
    try {
        xmlSecTransformCtx tctx;
        // The guard is built only after a successful initialise, so Finalize never runs on an
        // uninitialised context.
        if (xs::xmlSecTransformCtxInitialize(&tctx) < 0) return false;
        TransformCtxGuard guard(tctx);
        // Checked after the guard exists, so these early returns still finalise tctx; a context
        // from InitSign that has no key ends here.
        if (data.empty() || context == nullptr || context->signKey == nullptr) return false;
        xmlSecTransformPtr transform = xs::xmlSecTransformCtxCreateAndAppend(&tctx, transformClass);
        if (transform == nullptr) return false;
        transform->operation = xmlSecTransformOperationSign;
        // The transform belongs to tctx; the context refers to it only while it lives.
        context->signMethod = transform;
        // Declared after guard, so it is destroyed first and signMethod is reset before Finalize
        // frees the transform it points to.
        struct ClearSignMethod {
            xmlSecDSigCtx* ctx;
            ~ClearSignMethod() { ctx->signMethod = nullptr; }
        } clearSignMethod{context};
        // The order matters: first the key requirements, then the key, then preparation for binary
        // input; pushing all bytes with the final flag 1 makes the sign transform write the
        // signature into tctx.result.
        if (xs::xmlSecTransformSetKeyReq(transform, &context->keyInfoReadCtx.keyReq) < 0 ||
            xs::xmlSecTransformSetKey(transform, context->signKey) < 0 ||
            xs::xmlSecTransformCtxPrepare(&tctx, xmlSecTransformDataTypeBin) < 0 ||
            xs::xmlSecTransformDefaultPushBin(tctx.first,
                                              reinterpret_cast<const xmlSecByte*>(data.data()),
                                              static_cast<xmlSecSize>(data.size()), 1, &tctx) < 0) {
            return false;
        }
        if (tctx.result != nullptr && tctx.result->data != nullptr) {
            signature.assign(reinterpret_cast<const char*>(tctx.result->data), tctx.result->size);
        }
        tctx.status = xmlSecTransformStatusFinished;
        // An empty result counts as failure, never as an empty signature.
        return !signature.empty();
    } catch (const std::exception& e) {
        LogException("EncryptDataCert", e, 101, "");
        err.AddError(kErrEncrypt, "");
        signature.clear();
        return false;
    }
}

// Both outputs are cleared first, so after any false they stay empty.
bool ComputeSignatureCodes(TErr& err, const std::string& plainText, std::string& pkpBase64,
                           const std::string& password, const std::string& certFile,
                           std::string& bkpHex) {
    pkpBase64.clear();
    bkpHex.clear();
    TSignContext ctx = InitSign(err, certFile, password);
    // From here TSignContext releases the context and its key on every return.
    if (!ctx) return false;
    std::string signature;
    try {
        if (!EncryptDataCert(err, Utf8ToCp1250(plainText), signature, ctx.get(),
                             xs::xmlSecTransformRsaSha256GetKlass())) {
            return false;
        }
        // BKP is hashed from the raw signature bytes, not from the Base64 text.
        const std::string bkp = Sha1Hex(signature);
        if (bkp.empty()) return false;
        bkpHex = bkp;
    } catch (const std::exception& e) {
        LogException("EncryptDataCert", e, 101, "");
        err.AddError(kErrEncrypt, "");
        return false;
    }
    // Encoded only after BKP succeeded, so PKP and BKP are either both set or both empty.
    pkpBase64 = Base64Encode(signature, Base64Lines::Lines76);
    return true;
}

}  // namespace tarvik
