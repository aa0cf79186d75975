from collections.abc import Sequence
from typing import Any

Job = tuple[bytes, str, str, str, str, str]

def run_batch(jobs: Sequence[Job], threads: int | None = None, *,
              detailed_coverage: bool = False) -> list[dict[str, Any]]: ...
