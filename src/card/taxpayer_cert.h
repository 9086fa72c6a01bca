#pragma once
// A taxpayer's certificate as both front ends see it: which file it is and the values the
// taxpayer test takes from the card.
#include <cstddef>
#include <string>

#include "card/card_config.h"
#include "card/card_session.h"

namespace tarvik {

// The certificate file of taxpayer n (0 or 1): the chosen path, else the card folder + its name;
// empty when both are.
std::string TaxpayerCertFile(const CardSession& session, std::size_t n);

// The certificate taxpayer n's field shows: empty once its name is cleared ("X"), while the
// save and the test still use the kept path (TaxpayerCertFile).
std::string TaxpayerCertShown(const CardSession& session, std::size_t n);

// The taxpayer test's input for taxpayer n of a loaded card; CertFile is empty when the taxpayer
// has no certificate. TInput is the test's input type: this module does not know the client.
template <class TInput>
TInput TaxpayerTestInput(const CardSession& session, std::size_t n) {
    const CardConfig& c = session.Config();
    const TaxpayerSettings& t = c.Taxpayers.at(n);
    TInput input;
    input.CertFile = TaxpayerCertFile(session, n);
    input.ServerAddress = c.ServerAddress;
    input.MDOTimeoutSec = c.MDOTimeoutSec;
    input.Password = t.CertPassword;
    input.DicPopl = t.DicPopl;
    input.DicPover = t.DicPover;
    input.PlaceID = t.PlaceID;
    return input;
}

}  // namespace tarvik
