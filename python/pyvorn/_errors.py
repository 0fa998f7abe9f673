"""Pickling of the native module's error classes.

Those classes report the module "_native", which no import finds, so pickle
could not name them: an error raised in a worker process (multiprocessing,
concurrent.futures) reached the parent as a PicklingError instead. The
native module sets `reduce` as the `__reduce__` of each class it makes, and
an error is made again from its class's name in pyvorn._native.
"""


def reduce(error):
    cls = type(error)
    if cls.__module__ != "_native":  # a subclass of another module is found by its own name
        return BaseException.__reduce__(error)
    return rebuild, (cls.__name__, error.args), error.__dict__ or None


def rebuild(name, args):
    from . import _native

    return getattr(_native, name)(*args)
