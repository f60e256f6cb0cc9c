#!/usr/bin/env python3
# Makes the expected bytes of the encoding round-trip test: for every encoding the conversion
# kit knows, the first sample text that the library converts both ways without loss, as
# enc/<code>.txt (UTF-8) and enc/<code>.bin (the library's bytes). Run from this folder.
import re, subprocess, pathlib

root = pathlib.Path(__file__).resolve().parents[4]
kit = (root / "platform/unikit/unikit.cpp").read_text()
enc = (root / "engine/values/encoding.cpp").read_text()

codes = {}
for code, name in re.findall(r'\{(\d+), "([^"]+)"\}', enc):
    codes.setdefault(name.lower(), int(code))

samples = [
    "日本語のテキスト 漢字 ABC abc 123",
    "中文简体 汉字 ABC 123",
    "中文繁體 漢字 ABC 123",
    "한국어 텍스트 ABC 123",
    "Русский текст ABC 123",
    "Ελληνικό κείμενο ABC 123",
    "טקסט עברי ABC 123",
    "نص عربي ABC 123",
    "ข้อความภาษาไทย ABC 123",
    "Ünïcödé Łódź Čeština ÆØÅ 123",
    "Café crème ABC 123",
    "Hello World ABC abc 123",
]

def run(tool, name, data, encode):
    if tool == "icu":
        args = ["uconv", "--callback", "stop"] + (["-f", "utf-8", "-t", name] if encode else ["-f", name, "-t", "utf-8"])
    else:
        args = ["iconv"] + (["-f", "utf-8", "-t", name] if encode else ["-f", name, "-t", "utf-8"])
    p = subprocess.run(args, input=data, capture_output=True)
    return p.stdout if p.returncode == 0 else None

out = pathlib.Path("enc")
out.mkdir(exist_ok=True)
for old in out.iterdir():
    old.unlink()
for name, icu, ico in re.findall(r'\{"([^"]+)", (?:"([^"]+)"|nullptr), (?:"([^"]+)"|nullptr), OWN_NONE\}', kit):
    tool, conv = ("icu", icu) if icu else ("iconv", ico)
    code = codes[name.lower()]
    for s in samples:
        b = run(tool, conv, s.encode(), True)
        if b is not None and b"\0" not in b and run(tool, conv, b, False) == s.encode():
            (out / f"{code}.txt").write_text(s)
            (out / f"{code}.bin").write_bytes(b)
            break
    else:
        print("no sample for", name)
