#pragma once

#include <QString>

namespace testenv {

// Makes with openssl, in dir: a trusted test CA (ca.pem), a CA nobody trusts (rogueca.pem), and
// server certificates with their keys: server.pem for 127.0.0.1 and localhost signed by the test
// CA, wrongname.pem for other.example only, rogue.pem for 127.0.0.1 signed by the untrusted CA.
// False with error set when openssl fails.
bool makeTestCertificates(const QString& dir, QString& error);

} // namespace testenv
