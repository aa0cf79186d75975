"""Canonical JSON, which the reader uses to measure records as the recorder does."""

import pytest

from lumivar.canonical import canonical_json


@pytest.mark.parametrize(("value", "expected"), [
    ({"b": 1, "a": [True, None]}, '{"a":[true,null],"b":1}'),
    ({"b": 0, "aa": 0, "a": 0}, '{"a":0,"aa":0,"b":0}'),
    ({"\u00e9": 1, "z": 2, "\U0001f600": 3}, '{"z":2,"\u00e9":1,"\U0001f600":3}'),
    ("quote \" backslash \\ slash / del \x7f", '"quote \\" backslash \\\\ slash / del \x7f"'),
    ("\b\t\n\f\r\x01\x1f", '"\\b\\t\\n\\f\\r\\u0001\\u001f"'),
    ([18446744073709551615, -9223372036854775808, 0], "[18446744073709551615,-9223372036854775808,0]"),
    ([1e15, 1e16, 0.00001, 0.000001, 1.5e16, 1.25e-7], "[1000000000000000.0,1e+16,0.00001,1e-6,1.5e+16,1.25e-7]"),
    ([0.0, -0.0, 1.0, 1234.5, 0.001, 123456789.0, -2.5], "[0.0,-0.0,1.0,1234.5,0.001,123456789.0,-2.5]"),
    ({"x": [{"y": 0.5}]}, '{"x":[{"y":0.5}]}'),
])
def test_canonical_json(value, expected):
    assert canonical_json(value) == expected.encode()


def test_non_finite_floats_have_no_canonical_form():
    with pytest.raises(ValueError):
        canonical_json([float("nan")])
