// The game's entry in a web page. The page has no command line: what it
// runs comes from its address (page.js reads it): the game at one
// keyboard, or, with "#join=CODE" or "#watch=CODE", a viewer of the game
// hosted where the page came from. A test run may fix the random seed.
#include <emscripten.h>

#include <string>

#include "app/app.h"
#include "net/net.h"
#include "platform/web/web.h"

namespace {

// Page.runMode: 0 the game, 1 join, 2 watch; the seed when a test gave one.
EM_JS(int, PageRunMode, (), { return Page.runMode(); });
EM_JS(int, PageSeeded, (), { return Page.seed() !== null ? 1 : 0; });
EM_JS(unsigned, PageSeed, (), { return Page.seed() >>> 0; });
EM_JS(void, PageCode, (char* out, int size), { stringToUTF8(Page.code(), out, size); });
EM_JS(void, PageHostName, (char* out, int size), { stringToUTF8(Page.hostName(), out, size); });
EM_JS(int, PageHostPort, (), { return Page.hostPort(); });

// The page's key (identity.js), for a server's lobby.
EM_ASYNC_JS(int, PageKeyReady, (), { return (await PageKey.ready()) ? 1 : 0; });
// Writes kind, key length, key, signature length, signature at out; their
// length, or -1.
EM_ASYNC_JS(int, PageKeySign, (const char* message, int length, char* out, int size), {
  const bytes = HEAPU8.slice(message, message + length);
  try {
    const signed = await PageKey.sign(bytes);
    const total = 3 + signed.publicKey.length + signed.signature.length;
    if (signed.publicKey.length > 255 || signed.signature.length > 255 || total > size) return -1;
    HEAPU8[out] = signed.kind;
    HEAPU8[out + 1] = signed.publicKey.length;
    HEAPU8.set(signed.publicKey, out + 2);
    HEAPU8[out + 2 + signed.publicKey.length] = signed.signature.length;
    HEAPU8.set(signed.signature, out + 3 + signed.publicKey.length);
    return total;
  } catch (error) {
    console.error('brickduel: the key could not sign: ' + (error && error.message || error));
    return -1;
  }
});

bool KeyReady() { return PageKeyReady() != 0; }

bool KeySign(const std::string& message, uint8_t& kind, std::string& publicKey, std::string& signature) {
  char out[600];
  const int length = PageKeySign(message.data(), static_cast<int>(message.size()), out, sizeof out);
  if (length < 3) return false;
  const auto at = [&](int i) { return static_cast<uint8_t>(out[i]); };
  kind = at(0);
  publicKey.assign(out + 2, at(1));
  signature.assign(out + 3 + at(1), at(2 + at(1)));
  return true;
}

// A line of the page's address, cut to a sane length.
std::string FromPage(void (*read)(char*, int)) {
  char text[256];
  read(text, sizeof text);
  return text;
}

void StartThePage() { web::Start(PageSeeded() != 0, PageSeed()); }

}  // namespace

int main() {
  ProgramOptions options;
  const int mode = PageRunMode();
  if (mode != 0) {
    options.Mode = mode == 1 ? RunMode::Join : RunMode::Watch;
    options.Net.Address = FromPage(PageHostName);
    options.Net.Port = static_cast<uint16_t>(PageHostPort());
    options.Net.Code = FromPage(PageCode);
    net::UseClientKey({KeyReady, KeySign});
  }
  app::Run(options, StartThePage);
}
