import pyvorn._native as native


def test_version():
    assert native.__version__ == "0.0.4"
