// TLS of the Linux transport: the peer's chain must lead to a trusted root and
// its certificate must name the host that was asked for.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <thread>

#include "base/env.h"
#include "base/file_io.h"
#include "cloud/client.h"
#include "cloud/errors.h"
#include "net/http_client.h"
#include "support/temp_dir.h"

namespace velotrand::net {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

// The smart pointer owns the key; functions that take a raw EVP_PKEY pointer below borrow it.
Key newKey() { return Key(EVP_EC_gen("P-256"), &EVP_PKEY_free); }

// A certificate for `name`, signed by `issuerKey` (itself when no issuer is given).
Cert newCert(const std::string& name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, bool ca) {
  Cert cert(X509_new(), &X509_free);
  // The field counts from zero, so 2 means version 3, the version that allows the extensions added
  // below.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(std::rand()));
  // Valid from an hour ago until an hour from now, so a slightly different clock reading doesn't
  // matter.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
  // Without an issuer the certificate names itself, which makes it a root. The subject has to be
  // filled in before this line, or a root's issuer name would be empty.
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : X509_get_subject_name(cert.get()));
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
  // The root may sign certificates and the server's may not. The alternative name is what the host
  // check compares, so the server's certificate is good for its own name and no other.
  const std::string extensions[][2] = {
      {"basicConstraints", ca ? "critical,CA:TRUE" : "CA:FALSE"},
      {"keyUsage", ca ? "critical,keyCertSign" : "critical,digitalSignature"},
      {"subjectAltName", ca ? "DNS:ca.test" : "DNS:" + name},
  };
  for (const auto& [nid, value] : extensions) {
    X509_EXTENSION* ext = X509V3_EXT_conf(nullptr, &ctx, nid.c_str(), value.c_str());
    // Adds a copy, so the extension made here still has to be freed.
    X509_add_ext(cert.get(), ext, -1);
    X509_EXTENSION_free(ext);
  }
  // Comes last because the signature covers everything set above; a later change would make it
  // invalid.
  X509_sign(cert.get(), issuerKey, EVP_sha256());
  return cert;
}

void writePem(const std::filesystem::path& path, X509* cert) {
  FILE* f = std::fopen(path.c_str(), "w");
  PEM_write_X509(f, cert);
  std::fclose(f);
}

// Answers every TLS request on 127.0.0.1 with 200 and "hola", presenting a certificate for "localhost".
class TlsServer {
 public:
  // Port 0 lets the system pick a free one, which port() reports. The acceptor already listens
  // when the constructor returns, so a client can connect before the thread reaches accept. The
  // thread starts last, once the certificate and key are loaded.
  TlsServer(X509* cert, EVP_PKEY* key)
      : tls_(asio::ssl::context::tls_server), acceptor_(ioc_, {asio::ip::make_address("127.0.0.1"), 0}) {
    SSL_CTX_use_certificate(tls_.native_handle(), cert);
    SSL_CTX_use_PrivateKey(tls_.native_handle(), key);
    thread_ = std::thread([this] { serve(); });
  }
  // The flag must be set before the knock, because serve() looks at it as soon as accept returns.
  // The thread is joined before the sockets and contexts it uses are destroyed.
  ~TlsServer() {
    stopping_ = true;
    asio::io_context wake;
    asio::ip::tcp::socket knock(wake);
    boost::system::error_code ignored;
    knock.connect(acceptor_.local_endpoint(), ignored);  // ends the blocked accept
    thread_.join();
  }
  int port() const { return acceptor_.local_endpoint().port(); }

 private:
  void serve() {
    for (;;) {
      boost::system::error_code ec;
      asio::ip::tcp::socket socket(ioc_);
      acceptor_.accept(socket, ec);
      if (ec || stopping_) return;
      asio::ssl::stream<asio::ip::tcp::socket> stream(std::move(socket), tls_);
      stream.handshake(asio::ssl::stream_base::server, ec);
      // A client that rejects the certificate breaks off the handshake; the loop moves on so that
      // the next case still finds a server.
      if (ec) continue;
      boost::beast::flat_buffer buffer;
      http::request<http::string_body> request;
      http::read(stream, buffer, request, ec);
      if (ec) continue;
      http::response<http::string_body> response{http::status::ok, 11};
      response.body() = "hola";
      // Sets the Content-Length from the body, so this must follow the assignment.
      response.prepare_payload();
      http::write(stream, response, ec);
      stream.shutdown(ec);
    }
  }

  asio::io_context ioc_;
  asio::ssl::context tls_;
  asio::ip::tcp::acceptor acceptor_;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

TEST(LinuxTls, TrustsOnlyAKnownRootForTheRightHost) {
  testing::TempDir dir;
  const Key caKey = newKey(), otherCaKey = newKey(), serverKey = newKey();
  const Cert ca = newCert("Velotrand Test CA", caKey.get(), nullptr, caKey.get(), true);
  const Cert otherCa = newCert("Otra CA", otherCaKey.get(), nullptr, otherCaKey.get(), true);
  const Cert server = newCert("localhost", serverKey.get(), ca.get(), caKey.get(), false);
  writePem(dir / "ca.pem", ca.get());
  writePem(dir / "other.pem", otherCa.get());
  TlsServer tls(server.get(), serverKey.get());
  const std::string saved = base::GetEnv("SSL_CERT_FILE");

  struct Case {
    std::string name, roots, host;
    bool ok;
  } cases[] = {
      {"trusted root, right host", "ca.pem", "localhost", true},
      {"trusted root, wrong host", "ca.pem", "127.0.0.1", false},
      {"untrusted root", "other.pem", "localhost", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the clients of this case are made, so that they start out with its root file and
    // not the one before.
    base::SetEnv("SSL_CERT_FILE", base::PathToUtf8(dir / c.roots));
    const std::string url = "https://" + c.host + ":" + std::to_string(tls.port());
    auto answer = NewHttpClient()->Do(base::Context(), {"GET", url + "/v1/devices/me", {}, ""});
    EXPECT_EQ(answer.has_value(), c.ok) << (answer ? "" : answer.error().Message());
    if (answer) EXPECT_EQ(answer->body, "hola");
    auto me = cloud::Client::ForDevice(url, "t").GetMe(base::Context());
    if (!c.ok) {
      ASSERT_FALSE(me);
      // The device client must report the refused connection as a network error, not as some other
      // kind of failure.
      EXPECT_NE(me.error().As<cloud::NetError>(), nullptr) << "an unverifiable certificate is never a silent pass";
    }
  }
  // Puts the variable back for the tests that share this process.
  base::SetEnv("SSL_CERT_FILE", saved);
}

}  // namespace
}  // namespace velotrand::net
