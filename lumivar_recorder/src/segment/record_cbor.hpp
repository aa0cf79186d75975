#pragma once
// The CBOR form of every record a segment file stores, written straight from
// the record structs: maps keyed by member names in document order with every
// member present (absent optional values as null), tagged unions as one-entry
// maps (or the bare name of a variant without payload), byte data as arrays
// of unsigned integers and floats in the shortest precision that holds them.
//
// These differ from canonical structured bytes (length-first key order, byte
// strings, nine-byte doubles) on purpose: segment records keep the member
// order and shapes of the records' JSON forms.

#include "lumivar_core/emission/emission_records.hpp"
#include "lumivar_core/encoding/cbor_writer.hpp"
#include "lumivar_core/event/normalized_event.hpp"
#include "lumivar_core/replay/frame_artifact.hpp"
#include "lumivar_core/replay/snapshot_envelope.hpp"
#include "lumivar_core/schedule/input_application.hpp"
#include "lumivar_core/value/json_value.hpp"
#include "lumivar_core/value/schema.hpp"
#include "lumivar_core/value/structured_value.hpp"

namespace lumivar::recorder {

// null, booleans, integers, floats, strings, arrays and objects (keys in the
// object's order) as their CBOR counterparts.
void write_cbor(CborWriter& writer, const JsonValue& value);
// The externally tagged form: "Null", {"Bool": true}, {"Bytes": [1, 2]}, ...
void write_cbor(CborWriter& writer, const StructuredValue& value);
// {"major", "minor", "patch"} and {"id", "version"}
void write_cbor(CborWriter& writer, const SchemaVersion& version);
void write_cbor(CborWriter& writer, const SchemaRef& schema);

void write_cbor(CborWriter& writer, const NormalizedEvent& event);
void write_cbor(CborWriter& writer, const NativeEvidenceRecord& record);
void write_cbor(CborWriter& writer, const InputApplication& application);
void write_cbor(CborWriter& writer, const FrameArtifact& artifact);
void write_cbor(CborWriter& writer, const SnapshotEnvelope& envelope);
// The recorded form of a capability output: {"capability_id", "output_schema", "payload"}.
void write_cbor(CborWriter& writer, const CapabilityOutput& output);

}  // namespace lumivar::recorder
