def greet(name: str) -> None:
    """Say hello."""
    print(f"hello {name}")
