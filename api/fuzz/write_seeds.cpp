// Writes the seed inputs of the API fuzz targets, one folder per target:
//
//   api_fuzz_seeds DIR
//
// DIR/contract_reader, DIR/request_binding and DIR/http_session, and
// DIR/http_session_long_trailers (chunked requests whose trailer holds a
// field name or value of 64 KiB, kept apart because the test build replays
// them on their own). Files already there are replaced.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// Writes each seed as one file under `root`, so `main` must set `root` before any of the seed
// writers run. `Contract`, `Binding` and `Session` each build the bytes their target expects and
// hand them to `Write`, which picks the folder under `root`. `ContractSeeds` covers each of the
// ten body types, `BindingSeeds` gives whole requests in the binding target's "\n"-ended form, and
// `SessionSeeds` builds HTTP/1.1 wire text with `Head` and `Chunked` and prefixes each with its
// mode byte.
fs::path root;

void Write(const char* folder, const std::string& name,
           std::string_view bytes) {
  const fs::path dir = root / folder;
  std::error_code ec;
  // An error from creating the folder is ignored here, because it shows up anyway when the file
  // below cannot be written.
  fs::create_directories(dir, ec);
  // `trunc` empties a file already there, so writing the seeds again replaces them instead of
  // appending.
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "api_fuzz_seeds: cannot write %s\n",
                 (dir / name).c_str());
    // Any failed write stops the whole run, so the seed folders are either fully written or the
    // exit status says they are not.
    std::exit(1);
  }
}

// The first byte picks the body's type (see contract_reader_fuzz.cpp).
void Contract(int type, std::string_view body) {
  // The type byte is the raw value 0 to 9, and the file is named after it. The target takes the
  // first byte modulo 10, so byte 4 selects case 4 and byte 9 the default case.
  Write("contract_reader", std::to_string(type),
        std::string(1, static_cast<char>(type)) + std::string(body));
}

void Binding(const std::string& name, std::string_view request) {
  Write("request_binding", name, request);
}

// The mode byte of http_session_fuzz: bit 0 half-closes after the bytes,
// bit 1 picks the server with zero time-outs, bits 2 to 7 (n) send in
// pieces of n * n bytes.
constexpr int kOpen = 0;
constexpr int kHalfClose = 1;
constexpr int kZero = 2;
// Shifting by two puts n into bits 2 to 7. For example, Pieces(3) is 12; the target computes 12 >>
// 2 = 3 and sends pieces of 9 bytes.
constexpr int Pieces(int n) { return n << 2; }

void Session(const char* folder, const std::string& name, int mode,
             std::string_view bytes) {
  Write(folder, name,
        std::string(1, static_cast<char>(mode)) + std::string(bytes));
}
// Most session seeds go to the ordinary folder; only the long-trailer seeds name their own folder
// through the other overload.
void Session(const std::string& name, int mode, std::string_view bytes) {
  Session("http_session", name, mode, bytes);
}

std::string Head(std::string_view method, std::string_view target,
                 std::string_view fields) {
  // Each field in `fields` must already end in "\r\n"; the final "\r\n" adds the empty line that
  // ends the head. Every request gets "Host: h", so a `fields` value holding another Host line
  // yields two of them.
  return std::string(method) + " " + std::string(target) +
         " HTTP/1.1\r\nHost: h\r\n" + std::string(fields) + "\r\n";
}
std::string Chunked(std::string_view target, std::string_view chunks,
                    std::string_view coding = "chunked") {
  // The chunk text follows the head unchanged, so a caller can leave it cut off or malformed;
  // `coding` replaces the whole Transfer-Encoding value, for example "gzip, chunked".
  return Head("POST", target,
              "Transfer-Encoding: " + std::string(coding) + "\r\n") +
         std::string(chunks);
}

void ContractSeeds() {
  Contract(
      0,
      R"({"schemas":[{"definition":{"$id":"https://x.test/a","type":"object"}}]})");
  Contract(
      1,
      R"({"schemas":[{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","definition":{},"isActive":true}]})");
  Contract(
      2,
      R"({"query":{"and":[{"filter":{"field":"id","operator":"eq","value":"x"}}],"or":null},"meta":{"pagination":{"cursor":null,"limit":10,"direction":"next"},"orderBy":[{"field":"id","direction":"desc"}]}})");
  Contract(
      3,
      R"({"entityDefinitions":[{"name":"p","slug":"p","schemaId":"0f8fad5b-d9cb-469f-a165-70867728950e","isActive":true,"keys":[{"name":"k","propertyPaths":["$.a"],"unique":true}],"filters":[{"name":"f","propertyPath":"$.a"}],"entityReferences":[{"propertyPath":"$.r","entityDefinitionId":"0f8fad5b-d9cb-469f-a165-70867728950e"}]}]})");
  Contract(
      4,
      R"({"entityDefinitions":[{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","keys":null,"filters":[]}]})");
  Contract(
      5,
      R"({"query":{"filter":{"field":"slug","operator":"startsWith","value":"a"}}})");
  Contract(
      6,
      R"({"entities":[{"id":"","version":null,"payload":{"a":[1,2.5,"x",true,null]}}]})");
  Contract(
      7,
      R"({"entities":[{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","version":"0f8fad5b-d9cb-469f-a165-70867728950f","payload":{}}]})");
  Contract(
      8,
      R"({"query":{"filter":{"field":"code","operator":"eq","value":"a"}},"meta":{"pagination":{"cursor":"0f8fad5b-d9cb-469f-a165-70867728950e","limit":5,"direction":"prev"}}})");
  // An empty object as the body of the default type, for type byte 9.
  Contract(9, "{}");
}

// "METHOD TARGET", header lines, an empty line and the body, lines ended by
// "\n" (see request_binding_fuzz.cpp).
void BindingSeeds() {
  Binding("create",
          "POST /api/v1/item/create\nContent-Type: application/json\n\n"
          R"({"entities":[{"payload":{"code":"a"}}]})");
  Binding("get_id",
          "GET /api/v1/item/"
          "get?masterDataId=0f8fad5b-d9cb-469f-a165-70867728950e&versionId=\n"
          "\n");
  Binding("get",
          "POST /api/v1/item/get\nContent-Type: application/json; "
          "charset=utf-16\n\n"
          R"({"query":null})");
  Binding("schema",
          "GET "
          "/api/v1/schema/"
          "x?schemaId={0x0f8fad5b,0xd9cb,0x469f,{0xa1,0x65,0x70,0x86,0x77,"
          "0x28,0x95,0x0e}}\n\n");
  Binding("definition",
          "POST /api/v1/entity-definition/update\nContent-Type: "
          "application/json\nAuthorization: Basic a2VlcGVyOnB3\n\n"
          R"({"entityDefinitions":[]})");
  Binding("export", "POST /api/v1/item/export\nContent-Type: text/plain\n\n{}");
  // "/doc" lies outside the "/api/" route groups, where the target allows a failure to reach the
  // server.
  Binding("doc", "GET /doc\n\n");
}

void SessionSeeds() {
  const std::string get = Head("GET", "/health", "");
  const std::string post =
      Head("POST", "/echo", "Content-Length: 5\r\n") + "hello";
  const std::string chunked =
      Chunked("/echo", "5;name=value\r\nhello\r\n4\r\n abc\r\n0\r\n\r\n");
  const std::string chunked_trailer =
      Chunked("/echo", "5\r\nhello\r\n0\r\nX-Trailer: t\r\n\r\n");

  // Ordinary requests, whole, half-closed and in pieces.
  Session("get", kOpen, get);
  Session("get_half_closed", kHalfClose, get);
  Session("get_zero_timeouts", kZero, get);
  Session("post", kOpen, post);
  // Pieces(1) sends one byte at a time, running the server's loop between bytes.
  Session("post_in_bytes", Pieces(1), post);
  Session("chunked", kOpen, chunked);
  // 9 is Pieces(2) with bit 0 set: pieces of 4 bytes, then a half-close.
  Session("chunked_in_pieces", Pieces(2) | kHalfClose, chunked);
  Session("chunked_trailer", kOpen, chunked_trailer);
  Session("chunked_zero_timeouts", kZero | kHalfClose, chunked_trailer);
  // A header that never ends, arriving in several reads while its time-out
  // has already passed.
  Session("endless_header_zero_timeouts", kZero,
          "POST /nope HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunk" +
              std::string(20000, 'a'));
  Session("head", kOpen, Head("HEAD", "/echo", ""));
  Session("http10", kHalfClose, "GET / HTTP/1.0\r\n\r\n");
  Session("http10_keep_alive", kOpen,
          "GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
  Session("connection_close", kOpen, Head("GET", "/", "Connection: close\r\n"));
  Session(
      "expect_continue", kOpen,
      Head("POST", "/echo", "Expect: 100-continue\r\nContent-Length: 5\r\n") +
          "hello");
  Session(
      "expect_continue_no_body", kOpen,
      Head("POST", "/echo", "Expect: 100-continue\r\nContent-Length: 5\r\n"));
  Session("fail", kOpen, Head("GET", "/fail", ""));
  Session("query", kOpen, Head("GET", "/a/b?c=d&e=%20f", ""));

  // Pipelined requests, and a close in their midst.
  Session("pipelined", kOpen,
          get + post + chunked + Head("HEAD", "/echo", "") + chunked_trailer);
  Session("pipelined_half_closed", kHalfClose, get + post + get);
  // Pieces of 9 bytes split the requests at points that do not match request boundaries.
  Session("pipelined_in_pieces", Pieces(3), get + chunked + get);
  Session("pipelined_close", kOpen,
          get + Head("GET", "/", "Connection: close\r\n") + get);

  // Cut off, half-closed and left open (the time-outs answer these).
  Session("header_cut_half_closed", kHalfClose, "GET / HTTP/1.1\r\nHost:");
  Session("header_cut_open", kOpen, "GET / HTTP/1.1\r\nHost: h\r\n");
  Session("body_cut_open", kOpen,
          Head("POST", "/echo", "Content-Length: 10\r\n") + "hello");
  Session("body_cut_half_closed", kHalfClose,
          Head("POST", "/echo", "Content-Length: 10\r\n") + "hello");
  Session("chunk_cut_open", kOpen, Chunked("/echo", "5\r\nhel"));
  Session("trailer_cut_open", kOpen, Chunked("/echo", "0\r\nX-T: a"));
  // A complete request followed by a cut request line.
  Session("after_answer_cut", kOpen, get + "GET / HT");

  // Refused: too large, malformed, another protocol.
  Session("body_too_large", kOpen,
          Head("POST", "/echo", "Content-Length: 5000\r\n") +
              std::string(5000, 'b'));
  Session(
      "chunked_too_large", kOpen,
      Chunked("/echo", "1000\r\n" + std::string(4096, 'b') + "\r\n0\r\n\r\n"));
  Session("chunk_size_overflow", kOpen,
          Chunked("/echo", "ffffffffffffffffff\r\n"));
  Session("no_host", kOpen, "GET / HTTP/1.1\r\n\r\n");
  // The extra field gives a second Host line next to the "Host: h" that `Head` always adds.
  Session("two_hosts", kOpen, Head("GET", "/", "Host: i\r\n"));
  Session("two_lengths", kOpen,
          Head("POST", "/echo", "Content-Length: 1\r\nContent-Length: 2\r\n") +
              "ab");
  Session("http2_preface", kOpen, "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n");
  Session("http11_future", kOpen, "GET / HTTP/1.2\r\nHost: h\r\n\r\n");
  Session("garbage", kOpen, std::string("\x16\x03\x01\x00\xa5\x01", 6));
  Session("headers_too_large", kOpen,
          Head("GET", "/", "X-Big: " + std::string(40000, 'a') + "\r\n"));
  Session("bare_lf", kOpen, "GET / HTTP/1.1\nHost: h\n\n");
  Session("obs_fold", kOpen, Head("GET", "/", "X-A: a\r\n b\r\n"));

  // Trailers of many fields, and chunk extensions far beyond any header
  // bound.
  std::string many;
  for (int i = 0; i < 1000; ++i) {
    // Each field has its own name, from X-T0 to X-T999, with a 50-byte value.
    many += "X-T" + std::to_string(i) + ": " + std::string(50, 'a') + "\r\n";
  }
  Session("trailer_1000_fields", kOpen,
          Chunked("/nope", "0\r\n" + many + "\r\n"));
  Session("chunk_extension_100k", kOpen,
          Chunked("/nope",
                  "2;" + std::string(100000, 'e') + "\r\nab\r\n0\r\n\r\n"));
  Session("chunk_extension_100k_cut", kHalfClose,
          Chunked("/nope", "2;" + std::string(100000, 'e')));
  Session("chunk_extensions_many", kOpen, Chunked("/nope", [] {
            std::string chunks;
            // 2000 chunks of one byte each, so the body is only 2000 bytes; the test is the number
            // of extensions.
            for (int i = 0; i < 2000; ++i) chunks += "1;a=b;c=\"d\"\r\nx\r\n";
            return chunks + "0\r\n\r\n";
          }()));

  // Transfer-Encoding that does not end in chunked, codings before
  // chunked, and Transfer-Encoding beside Content-Length.
  Session(
      "te_chunked_identity_pipelined", kOpen,
      Head("POST", "/nope", "Transfer-Encoding: chunked, identity\r\n") + get);
  Session("te_gzip_chunked", kOpen,
          Chunked("/nope", "5\r\nhello\r\n0\r\n\r\n", "gzip, chunked"));
  Session("te_xchunked_length", kOpen,
          Head("POST", "/nope",
               "Transfer-Encoding: xchunked\r\nContent-Length: 5\r\n") +
              "hello" + get);
  Session(
      "te_foo_length", kOpen,
      Head("POST", "/nope", "Transfer-Encoding: foo\r\nContent-Length: 5\r\n") +
          "hello" + get);
  Session("te_identity_length", kOpen,
          Head("POST", "/nope",
               "Transfer-Encoding: identity\r\nContent-Length: 5\r\n") +
              "hello" + get);
  Session("te_and_length", kOpen,
          Head("POST", "/nope",
               "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n") +
              "5\r\nhello\r\n0\r\n\r\n" + get);
  Session("te_twice", kOpen,
          Head("POST", "/nope",
               "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n") +
              "0\r\n\r\n" + get);
  // An HTTP/1.0 request with chunked encoding and no Host line.
  Session("te_http10", kOpen,
          "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n");

  // Trailer fields of 64 KiB (value, then name).
  Session(
      "http_session_long_trailers", "trailer_value_64k", kOpen,
      Chunked("/nope", "0\r\nX-T: " + std::string(65534, 'a') + "\r\n\r\n"));
  Session("http_session_long_trailers", "trailer_name_64k", kOpen,
          Chunked("/nope", "0\r\n" + std::string(65534, 'X') + ": v\r\n\r\n"));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: api_fuzz_seeds DIR\n");
    // A wrong argument count exits with status 2, which keeps it apart from status 1 for a failed
    // write.
    return 2;
  }
  root = argv[1];
  ContractSeeds();
  BindingSeeds();
  SessionSeeds();
  return 0;
}
