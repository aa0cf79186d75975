/*
 * Decides whether a normalizer capability can be delivered under an observation request. Each
 * dependency kind other than a capability ID has its own check overload, which returns
 * std::nullopt when satisfied or a readable reason. resolve_capability sends each of a catalog
 * entry's dependencies to these checks through std::visit, and recurses for dependencies on other
 * capability IDs. The caller's memo and path are shared across that recursion: the memo stores
 * finished results by ID, and the path holds the IDs still being resolved, so a dependency leading
 * back to one of them is reported as a cycle. The first failing dependency decides, and its reason
 * is wrapped once per dependant.
 */
#include "lumivar_core/observation/capability_resolution.hpp"

#include <algorithm>
#include <format>
#include <type_traits>

#include "lumivar_core/encoding/canonical_json.hpp"
#include "lumivar_core/error/message.hpp"
#include "lumivar_core/event/event_kind.hpp"

namespace lumivar {
namespace {

// Level names as the "does not satisfy" messages write them.
std::string level_name(AccessDetail detail) {
  switch (detail) {
    case AccessDetail::None: return "None";
    case AccessDetail::AfterOnly: return "AfterOnly";
    case AccessDetail::BeforeAndAfter: return "BeforeAndAfter";
  }
  // A value outside the enumeration falls past the switch and is named "None"; the other
  // level_name overloads do the same.
  return "None";
}

std::string level_name(FrameCapture capture) {
  switch (capture) {
    case FrameCapture::None: return "None";
    case FrameCapture::Hashes: return "Hashes";
    case FrameCapture::Full: return "Full";
  }
  return "None";
}

std::string level_name(SnapshotCaptureKind capture) {
  switch (capture) {
    case SnapshotCaptureKind::None: return "None";
    case SnapshotCaptureKind::Final: return "Final";
    case SnapshotCaptureKind::EverySteps: return "EverySteps";
  }
  return "None";
}

std::string level_name(const SnapshotCapture& capture) {
  if (capture.kind == SnapshotCaptureKind::EverySteps) {
    // Only EverySteps carries a count, written in parentheses, e.g. EverySteps(250). Other kinds
    // use their plain name.
    return std::format("EverySteps({})", capture.every_steps);
  }
  return level_name(capture.kind);
}

// "<what> <found level> does not satisfy <wanted level>"
std::string does_not_satisfy(std::string_view what, std::string_view found, std::string_view wanted) {
  return std::format("{} {} does not satisfy {}", what, found, wanted);
}

// A selector as its compact JSON form, e.g. {"kind":"input_id","value":"a.b"}.
std::string selector_text(const InputValueSelector& selector) {
  // If the selector fails to encode, the message is still built, with an empty selector text.
  auto text = canonical_json_bytes(to_json(selector));
  return text ? *text : std::string();
}

using Unsatisfied = std::optional<std::string>;

Unsatisfied check(const CapabilityResolutionContext&, const NormalizedEventsDependency&,
                  const ObservationRequest& request) {
  // Only the none selection fails here. Which kinds are selected is left to the kinds dependency.
  if (request.normalized_events.events.is_none()) return "normalized event channel is not selected";
  return std::nullopt;
}

Unsatisfied check(const CapabilityResolutionContext&, const NormalizedEventKindsDependency& dependency,
                  const ObservationRequest& request) {
  // Kinds are checked in listed order and the first problem returns. An unselected kind early in
  // the list therefore hides an unparsable one after it. Texts must parse with
  // parse_event_kind_text, so "Call" is rejected where "call" is accepted.
  for (const std::string& text : dependency.kinds) {
    std::optional<EventKind> kind = parse_event_kind_text(text);
    if (!kind) return std::format("unknown normalized event kind {}", quoted(text));
    if (!selects(request.normalized_events.events, *kind)) {
      return std::format("normalized event kind {} is not selected", quoted(text));
    }
  }
  return std::nullopt;
}

Unsatisfied check(const CapabilityResolutionContext&, const NormalizedStateDependency& dependency,
                  const ObservationRequest& request) {
  const NormalizedEventRequest& normalized = request.normalized_events;
  // The checks run in a fixed order: channel, then some access detail for reads or writes, then
  // diffs, then the required level. The first failing check gives the message.
  if (normalized.events.is_none()) return "normalized event channel is not selected";
  if ((dependency.read || dependency.write) && normalized.access_detail == AccessDetail::None) {
    return "normalized state reads/writes require access detail";
  }
  if (dependency.state_diffs && !normalized.state_diffs) return "normalized state diffs are not selected";
  // A required BeforeAndAfter needs exactly BeforeAndAfter. Any other required level, None
  // included, is met by AfterOnly or BeforeAndAfter. So AfterOnly required with BeforeAndAfter
  // requested passes, while the reverse reports "AfterOnly does not satisfy BeforeAndAfter".
  const bool satisfied = dependency.access == AccessDetail::BeforeAndAfter
                             ? normalized.access_detail == AccessDetail::BeforeAndAfter
                             : normalized.access_detail != AccessDetail::None;
  if (!satisfied) {
    return does_not_satisfy("normalized access detail", level_name(normalized.access_detail),
                            level_name(dependency.access));
  }
  return std::nullopt;
}

Unsatisfied check(const CapabilityResolutionContext&, const NativeEvidenceDependency&, const ObservationRequest&) {
  // Names the native observation schema the capability reads; always satisfiable.
  return std::nullopt;
}

Unsatisfied check(const CapabilityResolutionContext&, const NativeEventKindsDependency& dependency,
                  const ObservationRequest& request) {
  const NativeEvidenceRequest& native = request.native_evidence;
  if (!native.enabled) return "native evidence channel is not selected";
  // `all` selects every native kind, so the list is not consulted. Otherwise each required kind
  // must appear in native.kinds as exactly the same string.
  if (native.all) return std::nullopt;
  for (const std::string& kind : dependency.kinds) {
    if (std::find(native.kinds.begin(), native.kinds.end(), kind) == native.kinds.end()) {
      return std::format("native event kind {} is not selected", quoted(kind));
    }
  }
  return std::nullopt;
}

Unsatisfied check(const CapabilityResolutionContext&, const FramesDependency& dependency,
                  const ObservationRequest& request) {
  const FrameCapture capture = request.frames.capture;
  // A required Full needs Full. Any other required level, None included, is met by Hashes or Full.
  const bool satisfied =
      dependency.capture == FrameCapture::Full ? capture == FrameCapture::Full : capture != FrameCapture::None;
  if (!satisfied) return does_not_satisfy("frame capture", level_name(capture), level_name(dependency.capture));
  return std::nullopt;
}

Unsatisfied check(const CapabilityResolutionContext&, const SnapshotsDependency& dependency,
                  const ObservationRequest& request) {
  const SnapshotCapture& capture = request.snapshots.capture;
  // Snapshot kinds must match exactly, with no ordering between Final and EverySteps. every_steps
  // is not compared, so a required EverySteps is met by any step count, 0 included.
  if (capture.kind != dependency.capture) {
    return does_not_satisfy("snapshot capture", level_name(capture), level_name(dependency.capture));
  }
  return std::nullopt;
}

Unsatisfied check(const CapabilityResolutionContext&, const FinalStateDependency&, const ObservationRequest& request) {
  // Only the Final kind counts; periodic snapshots do not stand in for a final one, even every
  // single step.
  if (request.snapshots.capture.kind != SnapshotCaptureKind::Final) {
    return "final-state access requires an explicit final snapshot";
  }
  return std::nullopt;
}

Unsatisfied check(const CapabilityResolutionContext& context, const InputValueEvidenceDependency& dependency,
                  const ObservationRequest& request) {
  if (!request.input_value_evidence.enabled) return "input-value evidence channel is not selected";
  // Each selector must match at least one declared input through selector_matches. The first one
  // that matches none is named in its canonical JSON form.
  for (const InputValueSelector& selector : dependency.selectors) {
    const bool matched = std::any_of(context.inputs.begin(), context.inputs.end(),
                                     [&](const SelectableInput& input) { return selector_matches(selector, input); });
    if (!matched) return std::format("input-value selector {} matches no declared input", selector_text(selector));
  }
  return std::nullopt;
}

}  // namespace

CapabilityResolution resolve_capability(const CapabilityResolutionContext& context, std::string_view id,
                                        CapabilityMemo& memo, CapabilityPath& path) {
  // The memo is consulted first, so a finished ID is answered without looking at the path or the
  // request, even if the request has changed since.
  if (auto found = memo.find(id); found != memo.end()) return found->second;
  // An ID already on the path is being resolved further up the call chain. Returning here ends the
  // recursion. The result is not memoized, because the outer call will store that ID's own final
  // result.
  if (path.contains(id)) {
    return CapabilityResolution{false, std::format("capability dependency cycle reaches {}", id)};
  }
  const NormalizerCapability* entry = context.catalog.find(id);
  if (entry == nullptr) {
    // Undeclared IDs are memoized like any other result and are never put on the path.
    CapabilityResolution undeclared{false, "capability is not declared by the normalizer catalog"};
    memo.emplace(std::string(id), undeclared);
    return undeclared;
  }

  // The iterator is kept so that exactly this entry is erased after the loop. The path therefore
  // holds only calls still in progress, and since an ID can be on it only once, recursion depth is
  // at most one per declared ID plus one.
  auto on_path = path.emplace(id).first;
  CapabilityResolution result{true, std::nullopt};
  for (const CapabilityDependency& dependency : entry->dependencies) {
    Unsatisfied unsatisfied;
    if (const auto* other = std::get_if<CapabilityIdDependency>(&dependency)) {
      // The memo and path are shared, so a capability resolved here is memoized for later
      // dependants as well.
      CapabilityResolution inner = resolve_capability(context, other->id, memo, path);
      if (!inner.available) {
        // Each dependant along a chain adds one prefix in front of the inner message. An inner
        // result without a message gets a generic text.
        unsatisfied = std::format("dependent capability {} is unavailable: {}", other->id,
                                  inner.message.value_or("dependency is unavailable"));
      }
    } else {
      // std::visit needs the lambda to compile for every alternative, so the capability-ID branch
      // exists even though get_if has already taken that case.
      unsatisfied = std::visit(
          [&](const auto& d) -> Unsatisfied {
            if constexpr (std::is_same_v<std::decay_t<decltype(d)>, CapabilityIdDependency>) {
              return std::nullopt;  // handled above
            } else {
              return check(context, d, context.request);
            }
          },
          dependency);
    }
    // The first unsatisfied dependency stops the loop. Later dependencies are not checked, and
    // their capabilities are neither resolved nor memoized.
    if (unsatisfied) {
      result = CapabilityResolution{false, std::move(unsatisfied)};
      break;
    }
  }
  // Erased before memoizing, so the caller sees the path exactly as it was before this call.
  path.erase(on_path);
  memo.emplace(std::string(id), result);
  return result;
}

}  // namespace lumivar
