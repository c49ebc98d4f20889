// A MariaDB server of a test's own that offers TLS and refuses every session
// without it (--require-secure-transport), with a CA and a certificate made
// with openssl in a temporary folder, and stopped when it goes.
//
//   fennrow_test::temp_folder dir;
//   fennrow_test::certificates certs(dir.path());
//   fennrow_test::tls_server server(certs, dir.path());
//   server.srv;                         // its host, port, user and password
#pragma once

#include <fstream>
#include <string>

#include "own_server.h"

namespace fennrow_test {

// A CA, a second CA that signs nothing, and the server's certificate for
// 127.0.0.1 signed by the first, all in `dir`; with `other_host`, the
// certificate names that host alone.
struct certificates {
    std::string ca, other_ca, cert, key;

    explicit certificates(const std::string& dir, const std::string& other_host = std::string())
        : ca(dir + "/ca.pem"), other_ca(dir + "/other-ca.pem"), cert(dir + "/server.pem"), key(dir + "/server.key") {
        const std::string name = other_host.empty() ? "127.0.0.1" : other_host;
        const std::string alt_names = other_host.empty() ? "IP:127.0.0.1,DNS:localhost" : "DNS:" + other_host;
        const std::string log = dir + "/openssl.log";
        const std::string new_ca = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj ";
        run_shell(new_ca + "'/CN=Fennrow test CA' -keyout " + dir + "/ca.key -out " + ca, log);
        run_shell(new_ca + "'/CN=Other test CA' -keyout " + dir + "/other-ca.key -out " + other_ca, log);
        run_shell("openssl req -newkey rsa:2048 -nodes -subj '/CN=" + name + "' -keyout " + key + " -out " + dir +
                      "/server.csr",
                  log);
        std::ofstream(dir + "/server.ext") << "subjectAltName=" << alt_names << "\n";
        run_shell("openssl x509 -req -days 2 -set_serial 1 -in " + dir + "/server.csr -CA " + ca + " -CAkey " + dir +
                      "/ca.key -extfile " + dir + "/server.ext -out " + cert,
                  log);
    }
};

class tls_server : public own_server {
public:
    tls_server(const certificates& c, const std::string& dir)
        : own_server(dir, "--ssl-ca=" + c.ca + " --ssl-cert=" + c.cert + " --ssl-key=" + c.key +
                              " --require-secure-transport=ON") {}
};

}  // namespace fennrow_test
