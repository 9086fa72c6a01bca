// Certificate names read from their entries. The library's one-line text cannot be read back
// safely: it escapes "/" but not "\", so a value may look like another field or an escape.
#include <array>
#include <memory>

#include "crypto/certificates.h"

namespace tarvik {
namespace lib = libeay32dyn;

namespace {

struct CryptoFree {
    void operator()(unsigned char* p) const noexcept {
        if (p != nullptr) lib::CRYPTO_free(p, __FILE__, __LINE__);
    }
};

// The field name as the one-line text writes it: the short name, else the dotted number.
std::string FieldName(const ASN1_OBJECT* object) {
    const int nid = lib::OBJ_obj2nid(object);
    if (nid != NID_undef) {
        if (const char* sn = lib::OBJ_nid2sn(nid)) return sn;
    }
    std::array<char, 128> buf{};
    const int n = lib::OBJ_obj2txt(buf.data(), static_cast<int>(buf.size()), object, 1);
    return n > 0 ? std::string(buf.data()) : std::string("UNDEF");
}

// Any string type of the certificate as UTF-8.
std::string FieldValue(const ASN1_STRING* data) {
    unsigned char* out = nullptr;
    const int n = lib::ASN1_STRING_to_UTF8(&out, data);
    std::unique_ptr<unsigned char, CryptoFree> owner(out);
    if (n < 0) throw EOpenSSLError("Chybná data jména certifikátu: " + OpenSSLErrorText());
    return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
}

}  // namespace

std::vector<TNameField> NameFields(const X509_NAME* name) {
    std::vector<TNameField> fields;
    if (name == nullptr) return fields;
    const int count = lib::X509_NAME_entry_count(name);
    int lastSet = -1;
    for (int i = 0; i < count; ++i) {
        const X509_NAME_ENTRY* entry = lib::X509_NAME_get_entry(name, i);
        if (entry == nullptr) continue;
        const int set = lib::X509_NAME_ENTRY_set(entry);
        fields.push_back({FieldName(lib::X509_NAME_ENTRY_get_object(entry)),
                          FieldValue(lib::X509_NAME_ENTRY_get_data(entry)), set == lastSet});
        lastSet = set;
    }
    return fields;
}

std::string NameFieldsText(const std::vector<TNameField>& fields) {
    std::string text;
    for (const TNameField& f : fields) text += (f.sameSet ? "+" : "/") + f.name + "=" + f.value;
    return text;
}

const std::string* NameFieldValue(const std::vector<TNameField>& fields,
                                  std::string_view fieldName) {
    for (const TNameField& f : fields)
        if (f.name == fieldName) return &f.value;
    return nullptr;
}

std::vector<TNameField> SubjectFields(const X509* x509) {
    return NameFields(lib::X509_get_subject_name(x509));
}

std::vector<TNameField> IssuerFields(const X509* x509) {
    return NameFields(lib::X509_get_issuer_name(x509));
}

}  // namespace tarvik
