// The page side of the channel uploads long strict base64 options as their
// bytes, in a bare JavaScript engine with a stand-in for fetch: which strings
// go as bytes, that every call reads the same natively whichever way its
// strings went, and that calls are posted in the order they were made.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "linux_host/gobject/gobject_ptr.h"
#include "linux_host/page_channel/channel_scripts.h"
#include "linux_host/page_channel/channel_uploads.h"
#include "linux_host/page_channel/message_decoding.h"
#include "tests/linux_host/page_channel/jsc_page_script.h"

namespace {

using linux_host::GObjectPtr;

using namespace linux_host;

// The same key is given to the page side's bootstrap and checked on every upload and decoded
// message; the tests only need these to agree.
const std::string key = "0123456789abcdef0123456789abcdef";

// Each test gets a fresh JavaScriptCore context and a fresh ChannelUploads, so `fetched`,
// `posted`, `received` and uploads.pending() all start from zero.
class PageChannelUploadsTest : public testing::Test {
protected:
    // `crypto.getRandomValues` fills every array with 7, so the page side's random values repeat
    // from run to run. postMessage records each message and returns a promise that never settles,
    // so messages only pile up in `posted`. fetch records the address, method, key header and
    // body, then answers by `answering`: 'ok' or 'not ok' resolve with that Response, 'reject'
    // rejects, 'throw' throws before returning, and any other value (the tests use 'hold') parks
    // the resolver in `held` until the test calls it.
    PageChannelUploadsTest() {
        // `answering` decides how the stand-in for fetch answers.
        evaluate(R"JS(
          var window = globalThis;
          var crypto = { getRandomValues: (array) => { array.fill(7); return array; } };
          var console = { log() {}, info() {}, warn() {}, error() {}, debug() {} };
          var posted = [];
          var fetched = [];
          var held = [];
          var answering = 'ok';
          class Response {
            constructor(ok) { this.taken = ok; }
            get ok() { return this.taken; }
          }
          window.fetch = (address, request) => {
            fetched.push({address, method: request.method, key: request.headers['X-Native-Channel-Key'],
                          body: request.body});
            switch (answering) {
              case 'ok': return Promise.resolve(new Response(true));
              case 'not ok': return Promise.resolve(new Response(false));
              case 'reject': return Promise.reject(new TypeError('Load failed'));
              case 'throw': throw new TypeError('Load failed');
              default: return new Promise((resolve) => held.push(() => resolve(new Response(true))));
            }
          };
          window.webkit = { messageHandlers: { )JS" + std::string(channel_scripts::messageHandlerName) +
                 R"JS(: { postMessage: (message) => { posted.push(message); return new Promise(() => {}); } } } };
          var call = (options) => window.__nativeChannel.call('CallService', 'saveRecording', options);
        )JS");
        // The bootstrap runs after the globals above exist. The globals test replaces window.fetch
        // later and still sees uploads land in `fetched`, so the page side keeps the fetch that
        // was present at this point.
        evaluate(channel_scripts::bootstrap(key));
    }

    void evaluate(const std::string& script) { test_support::evaluatePageScript(context.get(), script); }

    std::string text(const std::string& script) { return test_support::pageScriptText(context.get(), script); }

    // Does what native code does with the uploads fetched since the last
    // time: checks their address and key, and keeps their bytes' base64.
    void receiveUploads() {
        // `received` persists between calls, so each fetched upload is handled exactly once. The
        // loop bound re-reads fetched.length on each pass.
        for (; received < std::stoul(text("fetched.length")); ++received) {
            const std::string upload = "fetched[" + std::to_string(received) + "]";
            const std::string address = text(upload + ".address");
            const std::string head = std::string(bundleAddress) + "?";
            ASSERT_EQ(address.rfind(head, 0), 0u) << address;
            // The rest of the address after bundleAddress and "?" must parse into an id and a
            // size, and the body's length must equal that size.
            const auto parameters = uploadParameters(address.substr(head.size()));
            ASSERT_TRUE(parameters) << address;
            EXPECT_EQ(text(upload + ".key"), key);
            EXPECT_EQ(text(upload + ".method"), "POST");
            EXPECT_EQ(text(upload + ".body.length"), std::to_string(parameters->size));
            // `answering` is read now, not at fetch time. Under a failing answer the calls fall
            // back to pieces, so nothing is kept for them.
            if (text("answering") != "ok" && text("answering") != "hold") continue;
            // Every fresh upload must get false from admit before keep stores its body, turned
            // back into base64 text by toBase64, under the upload's id.
            ASSERT_FALSE(uploads.admit(parameters->id, parameters->size));
            uploads.keep(parameters->id, text(upload + ".body.toBase64()"));
        }
    }

    // The options of posted message `index` as native code reads them.
    platform::JsonValue optionsPosted(int index) {
        // Uploads are received first, so that decodeMessage finds the bytes that an upload-routed
        // message points to.
        receiveUploads();
        const auto message = GObjectPtr<JSCValue>::adopt(
            jsc_context_evaluate(context.get(), ("posted[" + std::to_string(index) + "]").c_str(), -1));
        auto decoded = decodeMessage(message.get(), key, uploads);
        // Any result other than DecodedCall fails here and yields an empty JsonValue, so later
        // value() lookups give their defaults.
        const auto* call = std::get_if<DecodedCall>(&decoded);
        EXPECT_TRUE(call);
        return call ? call->options : platform::JsonValue();
    }

    // How member `name` of the last call's long strings went: "upload", "pieces" or "whole".
    std::string routeOf(const std::string& name) {
        // Element 3 of a message holds the options. A five-element message carries no long-string
        // description, so it is 'whole'. Otherwise element 4 maps the member name to an array of
        // pieces, or to an object with a numeric `upload`.
        return text("(() => { const m = posted[posted.length - 1]; if (m.length === 5) return 'whole';"
                    " const v = m[4]['" + name + "']; return Array.isArray(v) ? 'pieces' :"
                    " typeof v.upload === 'number' ? 'upload' : 'other'; })()");
    }

    static constexpr const char* bundleAddress = "app://bundle/.native-channel/upload";
    const GObjectPtr<JSCContext> context = GObjectPtr<JSCContext>::adopt(jsc_context_new());
    ChannelUploads uploads;
    // Counts the entries of `fetched` already handled by receiveUploads.
    unsigned long received = 0;
};

TEST_F(PageChannelUploadsTest, OnlyCanonicalStrictBase64GoesAsBytes) {
    struct Case {
        std::string script;
        const char* route;
    };
    // 'QUJD'.repeat(600000) is 2,400,000 characters. The first three cases add only a valid tail,
    // and each "pieces" case breaks strictness in one way. 'QUJD'.repeat(10) is 40 characters, too
    // short to be split at all.
    const std::vector<Case> cases = {
        {"'QUJD'.repeat(600000)", "upload"},
        {"'QUJD'.repeat(600000) + 'QQ=='", "upload"},
        {"'QUJD'.repeat(600000) + 'QUI='", "upload"},
        {"'QUJD'.repeat(300000) + ' ' + 'QUJD'.repeat(300000)", "pieces"},      // white space
        {"'QUJD'.repeat(600000) + '\\n'", "pieces"},
        {"'QUJD'.repeat(600000) + 'QR=='", "pieces"},                           // leftover bits
        {"'QUJD'.repeat(600000) + 'QQ'", "pieces"},                             // no padding
        {"'QUJD'.repeat(300000) + 'QQ==' + 'QUJD'.repeat(300000)", "pieces"},  // padding inside
        {"'QUJD'.repeat(300000) + '-_-_' + 'QUJD'.repeat(300000)", "pieces"},  // base64url
        {"'data:audio/mp4;base64,' + 'QUJD'.repeat(600000)", "pieces"},
        {"'é'.repeat(2200000)", "pieces"},
        {"'QUJD'.repeat(10)", "whole"},
    };
    for (const auto& test : cases) {
        // `sent` is reassigned on each pass, so `text("sent…")` always refers to the current case.
        evaluate("var sent = " + test.script + "; call({filename: 'a.m4a', data: sent});");
        EXPECT_EQ(routeOf("data"), test.route) << test.script.substr(0, 80);
        const auto options = optionsPosted(std::stoi(text("posted.length")) - 1);
        // The decoded value is compared with the well-formed form of what was sent, whichever
        // route it took.
        EXPECT_TRUE(options.value("data", "") == text("sent.toWellFormed()")) << test.script.substr(0, 80);
        EXPECT_EQ(options.value("filename", ""), "a.m4a");
    }
    // Only the canonical ones were fetched, each with a number of its own.
    EXPECT_EQ(text("fetched.length"), "3");
    // Three distinct addresses among three fetches show that each upload carried its own id.
    EXPECT_EQ(text("new Set(fetched.map((f) => f.address)).size"), "3");
    // No kept upload is left unpaired once every message has been decoded.
    EXPECT_EQ(uploads.pending(), 0u);
}

TEST_F(PageChannelUploadsTest, AnUploadNotTakenSendsThePiecesInstead) {
    // These cover a non-ok Response, a rejected promise and a synchronous throw. Each still
    // fetches once, which makes three fetches in all, and each call falls back to pieces.
    for (const char* answer : {"not ok", "reject", "throw"}) {
        evaluate(std::string("answering = '") + answer + "'; var sent = 'QUJD'.repeat(600000); call({data: sent});");
        EXPECT_EQ(routeOf("data"), "pieces") << answer;
        EXPECT_TRUE(optionsPosted(std::stoi(text("posted.length")) - 1).value("data", "") == text("sent")) << answer;
    }
    EXPECT_EQ(text("fetched.length"), "3");
}

TEST_F(PageChannelUploadsTest, CallsArePostedInTheOrderTheyWereMade) {
    // Call 1 has a canonical `data` and an `other` with a trailing space, so it goes partly by
    // upload and partly in pieces. Call 2 has no long strings. Call 3 repeats 600001 times, giving
    // 2,400,004 characters, so it also goes by upload.
    evaluate("answering = 'hold';"
             "call({n: 1, data: 'QUJD'.repeat(600000), other: 'QUJD'.repeat(600000) + ' '});"
             "call({n: 2});"
             "call({n: 3, data: 'QUJD'.repeat(600001)});");
    // The first waits for its upload, the rest wait for the first.
    EXPECT_EQ(text("posted.length"), "0");
    // Only call 1's upload has started. Call 3's upload starts only once call 1's has been
    // answered, which is why fetched.length reaches 2 below.
    EXPECT_EQ(text("fetched.length"), "1");
    // Resolves call 1's upload with an ok Response, which lets calls 1 and 2 be posted.
    evaluate("held.shift()();");
    EXPECT_EQ(text("posted.map((m) => m[3].n).join()"), "1,2");
    EXPECT_EQ(routeOf("data"), "whole");  // the second call has no long strings
    EXPECT_EQ(text("fetched.length"), "2");
    // Releases call 3's upload. Call 4, made afterwards, still posts after call 3.
    evaluate("held.shift()(); call({n: 4});");
    EXPECT_EQ(text("posted.map((m) => m[3].n).join()"), "1,2,3,4");
    // `answering` is still 'hold', so receiveUploads keeps both uploads for decoding.
    const auto first = optionsPosted(0);
    EXPECT_EQ(first.value("data", "").size(), 2400000u);
    EXPECT_EQ(first.value("other", "").size(), 2400001u);
    EXPECT_EQ(optionsPosted(2).value("data", "").size(), 2400004u);
    // The 2,400,001-character `other` went as three pieces, beside `data`'s upload.
    EXPECT_EQ(text("posted[0][4].other.length"), "3");  // in pieces beside the upload
}

// The script overrides the base64 options read from Object.prototype, Uint8Array.fromBase64, the
// typed-array length getter, Response's ok, Promise.prototype.then and window.fetch, then restores
// them. An empty `seen` shows that none of the replacements was used. The first string lacks
// padding and the second is base64url, so only the third is fetched.
TEST_F(PageChannelUploadsTest, ThePagesOwnGlobalsNeitherChangeNorSeeTheUpload) {
    evaluate(R"JS(
      var seen = [];
      var sent = ['QUJD'.repeat(600000) + 'QQ', '-_-_'.repeat(600000), 'QUJD'.repeat(600000)];
      const typedArray = Object.getPrototypeOf(Uint8Array.prototype);
      const length = Object.getOwnPropertyDescriptor(typedArray, 'length');
      const then = Promise.prototype.then;
      Object.prototype.alphabet = 'base64url';
      Object.prototype.lastChunkHandling = 'loose';
      Uint8Array.fromBase64 = () => new Uint8Array(3);
      Object.defineProperty(typedArray, 'length', { get() { return 3; }, configurable: true });
      Object.defineProperty(Response.prototype, 'ok', { get() { seen.push('ok'); return false; } });
      Promise.prototype.then = function (...handlers) { seen.push('then'); return apply(then, this, handlers); };
      window.fetch = () => { seen.push('fetch'); };
      var apply = Reflect.apply;
      for (const data of sent) call({data});
      Promise.prototype.then = then;
      Object.defineProperty(typedArray, 'length', length);
      delete Object.prototype.alphabet;
      delete Object.prototype.lastChunkHandling;
    )JS");
    EXPECT_EQ(text("JSON.stringify(seen)"), "[]");
    EXPECT_EQ(text("fetched.length"), "1");
    // The last call carried the one canonical string.
    EXPECT_EQ(routeOf("data"), "upload");
    for (int index = 0; index < 3; ++index) {
        EXPECT_TRUE(optionsPosted(index).value("data", "") == text("sent[" + std::to_string(index) + "]")) << index;
    }
}

}  // namespace
