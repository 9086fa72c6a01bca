/*
 * Looks up rows of the kCardFields table by field or by command-line name, and reaches the
 * CardConfig member a row points to through its member pointers, picked by the row's taxpayer
 * index. ResetCardFields walks the same table to give each field not keptByClear its default
 * value.
 */
#include "card/card_fields.h"

#include <stdexcept>

namespace tarvik {

namespace {

template <class Config>
auto& TaxpayerOf(const TCardFieldInfo& info, Config& config) {
    // at() throws for an index outside 0..1, such as a box field's -1 cast to size_t.
    return config.Taxpayers.at(static_cast<std::size_t>(info.taxpayer));
}

template <class Config>
auto& TextOf(const TCardFieldInfo& info, Config& config) {
    // A negative taxpayer marks a box field, read through boxText; one template serves both the
    // const and the mutable FieldText.
    if (info.taxpayer < 0) return config.*info.boxText;
    return TaxpayerOf(info, config).*info.taxpayerText;
}

}  // namespace

const TCardFieldInfo& CardFieldInfo(TCardField field) {
    for (const TCardFieldInfo& info : kCardFields)
        if (info.field == field) return info;
    // A field missing from the table throws, naming its number.
    throw std::out_of_range("card field " + std::to_string(static_cast<int>(field)));
}

const TCardFieldInfo* FindCardField(std::string_view name) {
    for (const TCardFieldInfo& info : kCardFields)
        if (info.name == name) return &info;
    return nullptr;
}

void ResetCardFields(CardConfig& config) {
    // A default-constructed config supplies the value of a new card.
    const CardConfig fresh;
    for (const TCardFieldInfo& info : kCardFields) {
        if (info.keptByClear) continue;
        switch (info.kind) {
            case fkText:
                FieldText(info, config) = FieldText(info, fresh);
                break;
            case fkTimeout:
                config.MDOTimeoutSec = fresh.MDOTimeoutSec;
                break;
            case fkConnection:
                config.Connection = fresh.Connection;
                break;
            case fkScope:
                config.*info.flag = fresh.*info.flag;
                break;
            case fkCert:
                TaxpayerOf(info, config).CertPath = TaxpayerOf(info, fresh).CertPath;
                break;
            case fkCertName:
                TaxpayerOf(info, config).CertName = TaxpayerOf(info, fresh).CertName;
                break;
        }
    }
}

std::string& FieldText(const TCardFieldInfo& info, CardConfig& config) {
    return TextOf(info, config);
}

const std::string& FieldText(const TCardFieldInfo& info, const CardConfig& config) {
    return TextOf(info, config);
}

}  // namespace tarvik
