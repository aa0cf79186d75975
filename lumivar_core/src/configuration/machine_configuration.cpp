/*
 * Checks a caller's machine configuration against a ConfigurationSchema and builds its prepared
 * form. prepare_configuration checks the document, then the schema, then that the two schema refs
 * are equal, then refuses undeclared keys. It then fills each declared field from the given map or
 * from the field's default, tests it against the field's domain and finally encodes canonical
 * bytes. default_configuration builds the document holding every default, and
 * check_prepared_configuration recomputes the bytes to compare them.
 */
#include "lumivar_core/configuration/machine_configuration.hpp"

#include <format>

#include "lumivar_core/configuration/contract_forms.hpp"
#include "lumivar_core/encoding/canonical_structured_bytes.hpp"
#include "lumivar_core/error/message.hpp"

namespace lumivar {

JsonValue to_json(const MachineConfiguration& configuration) {
  JsonObject object;
  object.emplace("schema", to_json(configuration.schema));
  object.emplace("value", to_json(configuration.value));
  return JsonValue(std::move(object));
}

Result<void> check_machine_configuration(const MachineConfiguration& configuration) {
  if (auto checked = check_schema_id(configuration.schema, "machine configuration"); !checked) return checked;
  // The shape test precedes the schema match in prepare_configuration, so an array value is
  // refused for its shape even when its schema is wrong too.
  if (!configuration.value.is<StructuredMap>()) {
    return fail("machine configuration value must be a string-keyed map");
  }
  // The canonical check refuses, among other things, non-finite floats inside the map.
  return check_canonical_structured(configuration.value);
}

Result<PreparedConfiguration> prepare_configuration(const MachineConfiguration& configuration,
                                                    const ConfigurationSchema& schema) {
  if (auto checked = check_machine_configuration(configuration); !checked) return std::unexpected(checked.error());
  // The configuration is checked before the schema, so a bad document is reported even when the
  // schema is also bad.
  if (auto checked = check_configuration_schema(schema); !checked) return std::unexpected(checked.error());
  // Exact equality: a document at 1.0.1 does not match a schema at 1.0.0.
  if (configuration.schema != schema.schema) {
    return fail(std::format("machine configuration schema {} does not match declared schema {}",
                            schema_id_and_version(configuration.schema), schema_id_and_version(schema.schema)));
  }
  const auto& given = configuration.value.as<StructuredMap>();
  // The map iterates in ascending byte order of its keys, so the first
  // undeclared key in that order is the one reported.
  for (const auto& [key, value] : given) {
    bool declared = false;
    // Each given key is matched by a linear scan of the fields, so the cost grows with keys times
    // fields.
    for (const ConfigurationField& field : schema.fields) {
      if (field.key == key) {
        declared = true;
        break;
      }
    }
    if (!declared) return fail(std::format("machine configuration contains unknown field {}", quoted(key)));
  }
  StructuredMap resolved;
  // The result is built from the schema's fields, not from the given map, so it holds exactly the
  // declared fields. Given values are kept as their own kind, so a signed 7 stays signed.
  for (const ConfigurationField& field : schema.fields) {
    StructuredValue value;
    if (auto found = given.find(field.key); found != given.end()) {
      value = found->second;
    } else {
      // Defaults are produced per field only when the key is missing, and a failure to build one
      // ends preparation.
      Result<StructuredValue> default_value = field_default(field);
      if (!default_value) return std::unexpected(default_value.error());
      value = std::move(*default_value);
    }
    // Defaults go through the domain test too; for example count 2 in IntegerDomain{1, 10, 3}
    // fails, because only 1, 4, 7 and 10 are on the step.
    if (!domain_accepts(field.domain, value)) return fail(invalid_field_value_message(field.key));
    resolved.emplace(field.key, std::move(value));
  }
  // canonical_bytes stays empty until the encoding below succeeds.
  PreparedConfiguration prepared{schema.schema, StructuredValue::map(std::move(resolved)), {}};
  // The bytes are encoded from the resolved map, defaults included, not from the given document.
  Result<ByteString> bytes = canonical_structured_bytes(prepared.value);
  if (!bytes) return std::unexpected(bytes.error());
  prepared.canonical_bytes = std::move(*bytes);
  return prepared;
}

Result<MachineConfiguration> default_configuration(const ConfigurationSchema& schema) {
  if (auto checked = check_configuration_schema(schema); !checked) return std::unexpected(checked.error());
  StructuredMap defaults;
  for (const ConfigurationField& field : schema.fields) {
    Result<StructuredValue> default_value = field_default(field);
    if (!default_value) return std::unexpected(default_value.error());
    defaults.emplace(field.key, std::move(*default_value));
  }
  MachineConfiguration configuration{schema.schema, StructuredValue::map(std::move(defaults))};
  // The built document is run through the same check a caller's document gets before it is
  // returned.
  if (auto checked = check_machine_configuration(configuration); !checked) return std::unexpected(checked.error());
  return configuration;
}

Result<void> check_prepared_configuration(const PreparedConfiguration& configuration) {
  if (auto checked = check_schema_id(configuration.schema, "prepared machine configuration"); !checked) {
    return checked;
  }
  // The bytes are recomputed from the value, so any change to either the value or the stored bytes
  // makes them differ.
  Result<ByteString> bytes = canonical_structured_bytes(configuration.value);
  if (!bytes) return std::unexpected(bytes.error());
  if (*bytes != configuration.canonical_bytes) {
    return fail("prepared configuration canonical bytes do not match value");
  }
  return {};
}

}  // namespace lumivar
