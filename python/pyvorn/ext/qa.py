"""QA checks for renderables: lint, fuzz, stress, benchmarks, the capability
matrix, explanations, profiles, approval screenshots, render snapshots,
screen-reader text, highlighter conformance and assertions with rendered
line diffs."""
from .._native import (
    QaReport,
    accessible_text,
    assert_json_eq,
    assert_render_eq,
    assert_str_eq,
    highlighter_conformance,
    render_snapshot,
)
from .._native import qa_bench as bench
from .._native import qa_explain as explain
from .._native import qa_fuzz as fuzz
from .._native import qa_lint as lint
from .._native import qa_matrix as matrix
from .._native import qa_profile as profile
from .._native import qa_screenshot as screenshot
from .._native import qa_stress as stress

__all__ = [
    "QaReport",
    "accessible_text",
    "render_snapshot",
    "assert_render_eq",
    "assert_str_eq",
    "assert_json_eq",
    "highlighter_conformance",
    "screenshot",
    "stress",
    "lint",
    "explain",
    "profile",
    "fuzz",
    "matrix",
    "bench",
]
