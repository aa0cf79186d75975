// libFuzzer target: any input, read as each of the four run documents
// (configuration, input schedule, execution controls, observation request).
// Every error must carry a position; every document that reads must be
// written, read back and compare equal. The written form puts members in
// canonical order, which the schedule reader's fast path for the usual member
// order never takes, so for schedules the read-back also compares the fast
// path with the general readers.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lumivar_core/configuration/configuration_json.hpp"
#include "lumivar_core/encoding/canonical_json.hpp"
#include "lumivar_core/observation/observation_request_json.hpp"
#include "lumivar_core/schedule/input_schedule_json.hpp"

namespace {

using namespace lumivar;

void check_message(const Error& error) {
  if (error.message.find(" at line ") == std::string::npos) std::abort();
}

// Reads `text` with `read`; a document that reads must read back unchanged
// from its canonical JSON form.
template <class Read>
void check_round_trip(std::string_view text, Read read) {
  auto document = read(text);
  if (!document) {
    check_message(document.error());
    return;
  }
  auto written = canonical_json_bytes(to_json(*document));
  if (!written) std::abort();  // the reader never yields a non-finite float
  auto again = read(*written);
  if (!again || !(*again == *document)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto configuration = read_machine_configuration_document(text);
  if (!configuration) {
    check_message(configuration.error());
  } else if (*configuration) {
    check_round_trip(text, [](std::string_view t) -> Result<MachineConfiguration> {
      auto read = read_machine_configuration_document(t);
      if (!read) return std::unexpected(read.error());
      if (!*read) std::abort();  // only `null` reads as absent, and it is not written back
      return std::move(**read);
    });
  }
  check_round_trip(text, read_input_schedule_document);
  check_round_trip(text, read_execution_controls_document);
  check_round_trip(text, read_observation_request_document);
  return 0;
}
