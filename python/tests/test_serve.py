"""molvard serve as a cone search service, asked by pyvo as a user would:
the rows molvard select gives, the standard's errors, limits, a clean stop."""

import io
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

import numpy as np
import pytest

pyvo = pytest.importorskip("pyvo", reason="python3-pyvo (scripts/packages.txt) is needed")

from conftest import molvard_lines, program  # noqa: E402


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.fixture(scope="module")
def service(tmp_path_factory):
    """A store of rows around RA 0, the north pole and tile edges, served."""
    d = tmp_path_factory.mktemp("serve")
    rng = np.random.default_rng(3)
    lines = ["id,ra,dec,mag"]
    centres = [(0.0, 10.0), (359.9, -5.0), (45.0, 89.8), (10.25, 45.5)]
    i = 0
    for ra0, dec0 in centres:
        for _ in range(300):
            ra = (ra0 + rng.uniform(-0.4, 0.4)) % 360
            dec = min(90.0, max(-90.0, dec0 + rng.uniform(-0.3, 0.3)))
            lines.append(f"{i},{ra!r},{dec!r},{'' if i % 9 == 0 else round(rng.uniform(10, 20), 3)}")
            i += 1
    (d / "cat.csv").write_text("\n".join(lines) + "\n")
    store = d / "sky"
    subprocess.run([program("molvard"), "partition", store, d / "cat.csv"], check=True,
                   capture_output=True)
    port = free_port()
    proc = subprocess.Popen(
        [program("molvard"), "serve", "--store", f"sky={store}", "--port", str(port),
         "--max-radius", "2", "--max-rows", "200"],
        stderr=subprocess.PIPE)
    url = f"http://127.0.0.1:{port}"
    for _ in range(100):
        try:
            urllib.request.urlopen(url + "/sky/availability", timeout=1).read()
            break
        except OSError:
            time.sleep(0.05)
    yield url, store, proc
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=10)


@pytest.mark.parametrize("ra,dec,radius", [(0.0, 10.0, 0.3), (359.95, -5.0, 0.2),
                                           (45.0, 90.0, 0.25), (10.25, 45.5, 0.15)])
def test_pyvo_gets_the_rows_select_gives(service, ra, dec, radius):
    url, store, _ = service
    table = pyvo.dal.SCSService(url + "/sky/scs").search(pos=(ra, dec), radius=radius).to_table()
    lines = molvard_lines("select", store, "cone", repr(ra), repr(dec), repr(radius))
    expected = [line.split(",") for line in lines[1:]]
    assert len(table) == len(expected) > 0
    assert [int(x) for x in table["id"]] == [int(r[0]) for r in expected]
    assert list(table["ra"]) == [float(r[1]) for r in expected]
    assert list(table["dec"]) == [float(r[2]) for r in expected]
    for got, row in zip(table["mag"], expected):
        assert (np.ma.is_masked(got) and row[3] == "") or float(got) == float(row[3])


@pytest.mark.parametrize("query,says", [
    ("RA=10&DEC=45", "SR is missing"),
    ("RA=ten&DEC=45&SR=0.1", "not a number"),
    ("RA=400&DEC=45&SR=0.1", "RA must be within"),
    ("RA=10&DEC=-91&SR=0.1", "DEC must be within"),
    ("RA=10&DEC=45&SR=5", "larger than this service allows"),
    ("RA=10&DEC=45&SR=0.1&VERB=7", "VERB must be"),
])
def test_bad_requests_get_the_standard_error(service, query, says):
    url, _, _ = service
    body = urllib.request.urlopen(f"{url}/sky/scs?{query}").read().decode()
    assert '<INFO name="QUERY_STATUS" value="ERROR">' in body and says in body, body
    assert '<INFO name="Error"' in body
    with pytest.raises(pyvo.dal.DALQueryError):
        pyvo.dal.scs.SCSQuery(url + "/sky/scs", **dict(p.split("=") for p in query.split("&"))).execute()


def test_limits_metadata_and_paths(service):
    url, store, _ = service
    # More rows than --max-rows: the first of them, and OVERFLOW after the table.
    body = urllib.request.urlopen(f"{url}/sky/scs?RA=0&DEC=10&SR=1.5").read().decode()
    assert body.count("<TR>") == 200 and 'value="OVERFLOW"' in body
    body = urllib.request.urlopen(f"{url}/sky/scs?RA=0&DEC=10&SR=1.5&MAXREC=7").read().decode()
    assert body.count("<TR>") == 7 and 'value="OVERFLOW"' in body
    # SR=0: the fields only; VERB=1 the main id and the position.
    body = urllib.request.urlopen(f"{url}/sky/scs?RA=0&DEC=10&SR=0").read().decode()
    assert "<TR>" not in body and 'ucd="meta.id;meta.main"' in body and body.count("<FIELD") == 4
    body = urllib.request.urlopen(f"{url}/sky/scs?RA=0&DEC=10&SR=0.1&VERB=1").read().decode()
    assert body.count("<FIELD") == 3 and "mag" not in body
    # No path from a request reaches the file system.
    for path in ["/../molvard-store.json", "/sky/../../etc/passwd", "/nosuch/scs?RA=1&DEC=1&SR=1",
                 "/sky%00/scs"]:
        with pytest.raises(urllib.error.HTTPError) as e:
            urllib.request.urlopen(url + path)
        assert e.value.code in (400, 404)
        assert b'name="Error"' in e.value.read()
    # A query string far beyond the limit: refused with the standard's error.
    with pytest.raises(urllib.error.HTTPError) as e:
        urllib.request.urlopen(f"{url}/sky/scs?RA={'1' * 1_000_000}")
    assert e.value.code == 414 and b'name="Error"' in e.value.read()


def test_page_and_capabilities(service):
    url, store, _ = service
    page = urllib.request.urlopen(url + "/").read().decode()
    rows = int(molvard_lines("info", store)[[l.startswith("rows:") for l in
                                               molvard_lines("info", store)].index(True)].split()[1])
    assert f'<span class="rows">{rows}</span>' in page and "/sky/scs?" in page and "<svg" in page
    # Nothing fetched from elsewhere: no script, style sheet or image link.
    assert "<script" not in page and "<link" not in page and not re.search(r'(src|href)="', page)
    count = molvard_lines("select", store, "cone", "10.25", "45.5", "0.2", "--count")[0]
    answer = urllib.request.urlopen(f"{url}/sky/page?RA=10.25&DEC=45.5&SR=0.2").read().decode()
    assert f'<span id="count">{count}</span>' in answer
    caps = urllib.request.urlopen(url + "/sky/capabilities").read().decode()
    assert "ivo://ivoa.net/std/ConeSearch" in caps and f"{url}/sky/scs?" in caps


def get(url):
    with urllib.request.urlopen(url) as r:
        return r.read()


def csv_values(text):
    """The rows of molvard select's CSV as (id, ra, dec, mag) values."""
    rows = [line.split(",") for line in text.splitlines()[1:]]
    return [(int(r[0]), float(r[1]), float(r[2]), None if r[3] == "" else float(r[3]))
            for r in rows]


def table_values(table):
    return [(int(r["id"]), float(r["ra"]), float(r["dec"]),
             None if np.ma.is_masked(r["mag"]) or np.isnan(r["mag"]) else float(r["mag"]))
            for r in table]


REGIONS = [
    ["cone", "0", "10", "0.2"],
    ["box", "359.8", "0.2", "9.8", "10.1"],  # across RA 0
    ["polygon", "10.1", "45.4", "10.4", "45.4", "10.3", "45.7"],
    ["ellipse", "45", "89.8", "0.3", "0.1", "30"],
]


@pytest.mark.parametrize("region", REGIONS, ids=lambda r: r[0])
def test_select_gives_the_rows_of_molvard_select(service, region):
    from astropy.table import Table
    url, store, _ = service
    expected = subprocess.run([program("molvard"), "select", store, *region], check=True,
                              capture_output=True).stdout
    assert expected.count(b"\n") > 1
    query = urllib.parse.quote(" ".join(region))
    # CSV: the rows' bytes as stored, and the same with commas between the words.
    assert get(f"{url}/sky/select?REGION={query}&FORMAT=csv") == expected
    assert get(f"{url}/sky/select?REGION={','.join(region)}&FORMAT=CSV") == expected
    values = csv_values(expected.decode())
    for fmt in ["votable", "votable-binary2", "fits"]:
        body = get(f"{url}/sky/select?REGION={query}&FORMAT={fmt}")
        kind = "fits" if fmt == "fits" else "votable"
        assert table_values(Table.read(io.BytesIO(body), format=kind)) == values, fmt
    # No FORMAT: a VOTable.
    assert table_values(Table.read(io.BytesIO(get(f"{url}/sky/select?REGION={query}")),
                                   format="votable")) == values


def test_select_limits_and_errors(service):
    url, store, _ = service
    big = "cone+0+10+1.5"  # more rows than the service's --max-rows 200
    body = get(f"{url}/sky/select?REGION={big}").decode()
    assert body.count("<TR>") == 200 and 'value="OVERFLOW"' in body
    # CSV and FITS have no place to say that rows were left out: refused, unless
    # MAXREC asks for the first rows.
    body = get(f"{url}/sky/select?REGION={big}&FORMAT=csv").decode()
    assert 'name="Error"' in body and "more than this service gives (200)" in body
    lines = molvard_lines("select", store, "cone", "0", "10", "1.5")
    assert get(f"{url}/sky/select?REGION={big}&FORMAT=csv&MAXREC=5").decode() == \
        "\n".join(lines[:6]) + "\n"
    for query, says in [
        ("", "REGION is missing"),
        ("REGION=cone+10+45", "give a region"),
        ("REGION=cone+ten+45+1", "RA 'ten' is not a number"),
        ("REGION=cone+10+45+200", "radius"),
        ("REGION=polygon+1+1+2+2+1", "give RA DEC pairs"),
        ("REGION=region+/etc/passwd", "a region FILE is not taken here"),
        ("REGION=cone+10+45+1&FORMAT=parquet", "not a format here"),
        ("REGION=cone+10+45+1&MAXREC=-1", "not a whole number"),
    ]:
        body = get(f"{url}/sky/select?{query}").decode()
        assert '<INFO name="QUERY_STATUS" value="ERROR">' in body and says in body, (query, body)


def stilts(*args):
    """STILTS's output and status."""
    return subprocess.run(["stilts", *args], capture_output=True, text=True, timeout=300)


needs_stilts = pytest.mark.skipif(shutil.which("stilts") is None,
                                  reason="stilts (scripts/packages.txt) is needed")


@needs_stilts
def test_stilts_finds_every_answer_valid(service, tmp_path):
    url, store, _ = service
    answers = {
        "select.xml": f"{url}/sky/select?REGION=cone+10.25+45.5+0.2",
        "binary2.xml": f"{url}/sky/select?REGION=cone+10.25+45.5+0.2&FORMAT=votable-binary2",
        "scs.xml": f"{url}/sky/scs?RA=10.25&DEC=45.5&SR=0.2&VERB=3",
        "metadata.xml": f"{url}/sky/scs?RA=10.25&DEC=45.5&SR=0",
        "overflow.xml": f"{url}/sky/scs?RA=0&DEC=10&SR=1.5",
        "error.xml": f"{url}/sky/scs?RA=10.25&DEC=45.5",
    }
    for name, address in answers.items():
        (tmp_path / name).write_bytes(get(address))
    subprocess.run([program("molvard"), "select", store, "cone", "0", "10", "0.3", "--format",
                    "votable", "--output", tmp_path / "file.xml"], check=True)
    for name in [*answers, "file.xml"]:
        r = stilts("votlint", f"votable={tmp_path / name}")
        # votlint ends with status 0 whatever it finds: what it prints is the verdict.
        assert r.returncode == 0 and r.stdout.strip() == "" and r.stderr.strip() == "", \
            (name, r.stdout, r.stderr)


@needs_stilts
def test_stilts_reads_every_format_with_the_csv_values(service, tmp_path):
    _, store, _ = service
    region = ["box", "359.8", "0.2", "9.8", "10.1"]
    csv = subprocess.run([program("molvard"), "select", store, *region], check=True,
                         capture_output=True, text=True).stdout
    for fmt, extra in [("votable", []), ("votable", ["--binary2"]), ("fits", [])]:
        out = tmp_path / f"rows-{fmt}{len(extra)}"
        subprocess.run([program("molvard"), "select", store, *region, "--format", fmt, *extra,
                        "--output", out], check=True)
        r = stilts("tpipe", f"in={out}", f"ifmt={fmt}", "ofmt=csv")
        assert r.returncode == 0, r.stderr
        assert csv_values(r.stdout) == csv_values(csv), fmt
    # A cross-match's table: the left columns, the store's with _store, the separation.
    (tmp_path / "left.csv").write_text("ra,dec,name\n0.05,10.0,a\n359.95,9.9,b\n10.25,45.5,c\n")
    pairs = molvard_lines("xmatch", store, tmp_path / "left.csv", "--radius", "900")
    assert pairs[0] == "ra,dec,name,id,ra_store,dec_store,mag,separation_arcsec" and len(pairs) == 4
    for fmt in ["votable", "fits"]:
        out = tmp_path / f"pairs-{fmt}"
        subprocess.run([program("molvard"), "xmatch", store, tmp_path / "left.csv", "--radius",
                        "900", "--format", fmt, "--output", out], check=True)
        r = stilts("tpipe", f"in={out}", f"ifmt={fmt}", "ofmt=csv")
        assert r.returncode == 0, r.stderr
        got = [line.split(",") for line in r.stdout.splitlines()]
        want = [line.split(",") for line in pairs]
        assert got[0] == want[0]
        for g, w in zip(got[1:], want[1:], strict=True):
            assert g[2] == w[2] and int(g[3]) == int(w[3])
            assert [float(x) for x in g[:2] + g[4:6] + g[7:]] == \
                [float(x) for x in w[:2] + w[4:6] + w[7:]]
            assert (g[6] == w[6] == "") or float(g[6]) == float(w[6])


@needs_stilts
@pytest.mark.parametrize("ra,dec,radius", [(0.0, 10.0, 0.3), (45.0, 90.0, 0.25)])
def test_stilts_cone_gets_the_rows_select_gives(service, ra, dec, radius):
    url, store, _ = service
    r = stilts("cone", f"serviceurl={url}/sky/scs?", f"lon={ra}", f"lat={dec}",
               f"radius={radius}", "verb=2", "ofmt=csv")
    assert r.returncode == 0, r.stderr
    got = csv_values(r.stdout)
    expected = csv_values("\n".join(molvard_lines("select", store, "cone", repr(ra), repr(dec),
                                                   repr(radius))))
    assert len(got) == len(expected) > 0 and sorted(got) == sorted(expected)


@needs_stilts
def test_stilts_coneskymatch_matches_as_xmatch_does(service, tmp_path):
    url, store, _ = service
    rng = np.random.default_rng(11)
    left = ["name,ra,dec"]
    for i, (ra0, dec0) in enumerate([(0.0, 10.0), (10.25, 45.5), (359.9, -5.0)] * 10):
        ra = (ra0 + rng.uniform(-0.3, 0.3)) % 360
        left.append(f"l{i},{ra!r},{dec0 + rng.uniform(-0.2, 0.2)!r}")
    (tmp_path / "left.csv").write_text("\n".join(left) + "\n")
    radius_arcsec = 60
    ours = molvard_lines("xmatch", store, tmp_path / "left.csv", "--radius", str(radius_arcsec))
    r = stilts("coneskymatch", f"in={tmp_path / 'left.csv'}", "ifmt=csv", "ra=ra", "dec=dec",
               f"sr={radius_arcsec / 3600!r}", "find=best", f"serviceurl={url}/sky/scs?",
               "verb=2", "parallel=1", "ofmt=csv")
    assert r.returncode == 0, r.stderr
    theirs = r.stdout.splitlines()
    assert theirs[0].split(",")[:4] == ["name", "ra_0", "dec_0", "id"]
    pairs = {line.split(",")[0]: line.split(",") for line in ours[1:]}
    assert len(pairs) > 10 and len(theirs) - 1 == len(pairs)
    for line in theirs[1:]:
        f = line.split(",")
        mine = pairs[f[0]]
        assert f[3] == mine[3]  # the same store row
        # STILTS gives degrees, xmatch arcseconds, computed each its own way.
        assert float(f[-1]) * 3600 == pytest.approx(float(mine[-1]), rel=1e-9, abs=1e-9)


def browser():
    """Headless Chromium driven by Selenium, or a skip."""
    webdriver = pytest.importorskip("selenium.webdriver",
                                    reason="python3-selenium (scripts/packages.txt) is needed")
    from selenium.webdriver.chrome.service import Service
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    driver = shutil.which("chromedriver")
    if chromium is None or driver is None:
        pytest.skip("chromium and chromium-driver (scripts/packages.txt) are needed")
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for a in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
              "--disable-background-networking", "--disable-component-update", "--disable-sync",
              "--user-data-dir=" + tempfile.mkdtemp(prefix="molvard-chromium-")]:
        options.add_argument(a)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium will not start as root without it
    return webdriver.Chrome(service=Service(executable_path=driver), options=options)


def test_the_page_in_a_browser_finds_the_rows_select_gives(service):
    from selenium.webdriver.common.by import By
    url, store, _ = service
    b = browser()
    try:
        b.get(url + "/")
        rows = molvard_lines("info", store)
        total = [l for l in rows if l.startswith("rows:")][0].split()[1]
        assert b.find_element(By.CSS_SELECTOR, "section.store span.rows").text == total
        assert b.find_element(By.CSS_SELECTOR, "section.store svg").is_displayed()
        b.find_element(By.NAME, "RA").send_keys("10.25")
        b.find_element(By.NAME, "DEC").send_keys("45.5")
        radius = b.find_element(By.NAME, "SR")
        radius.clear()
        radius.send_keys("0.1")
        b.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
        expected = molvard_lines("select", store, "cone", "10.25", "45.5", "0.1", "--distance")
        # The click returns before the page of the answer has loaded: its
        # count (which the form's page has not) is waited for.
        from selenium.webdriver.support.ui import WebDriverWait
        count = WebDriverWait(b, 30).until(lambda d: d.find_elements(By.ID, "count"))[0]
        assert count.text == str(len(expected) - 1)
        shown = [[c.text for c in tr.find_elements(By.CSS_SELECTOR, "th, td")]
                 for tr in b.find_elements(By.CSS_SELECTOR, "#rows tr")]
        assert shown == [line.split(",") for line in expected]
        assert len(b.find_elements(By.CSS_SELECTOR, "svg circle")) == len(expected)  # + the rim
    finally:
        b.quit()


def test_sigterm_stops_it_cleanly(service):
    url, _, proc = service
    proc.send_signal(signal.SIGTERM)
    assert proc.wait(timeout=10) == 0
    log = proc.stderr.read().decode()
    assert "/sky/scs?" in log and " 200 rows=" in log and "ms=" in log
