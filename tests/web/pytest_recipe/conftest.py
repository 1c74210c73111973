# pytest fixtures for a web app on the softphone, with Debian's python3-pytest,
# python3-pytest-xdist and python3-selenium. Each pytest worker (pytest -n 2)
# starts its own WebKitWebDriver on a free loopback port and one session on the
# program; each test starts on the web app loaded afresh, and a failed test
# keeps what shows why in softphone-evidence/<test>/. SOFTPHONE names the
# program, SOFTPHONE_WEB_DIR the web app, SOFTPHONE_TIMELINE the program that
# draws the timeline; by default, the installed ones.
import json
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import time
import urllib.request

import pytest
from selenium import webdriver
from selenium.webdriver.support.ui import WebDriverWait

SOFTPHONE = os.environ.get('SOFTPHONE', '/usr/bin/softphone')
WEB_DIR = os.path.abspath(os.environ.get('SOFTPHONE_WEB_DIR', '/usr/share/softphone/web'))
TIMELINE = os.environ.get('SOFTPHONE_TIMELINE', 'softphone-timeline')
EVIDENCE = pathlib.Path(os.environ.get('SOFTPHONE_EVIDENCE', 'softphone-evidence')).resolve()


class SystemCallScreenRejected(Exception):
    """A systemCallScreen method rejected; the message is its reason."""


class Softphone:
    def __init__(self, driver, data_dir):
        self.driver = driver
        self.data_dir = data_dir

    def call_screen(self, method, *args):
        """The phone's user and system: window.systemCallScreen[method](...args)."""
        # A rejection comes back as {rejected}: a script's answer holding
        # "error" reads to some WebDriver clients as the driver's own error.
        answer = self.driver.execute_async_script(
            'const [name, args, done] = arguments;'
            'window.systemCallScreen[name](...args).then(done, (e) => done({rejected: String(e && e.message)}));',
            method, list(args))
        if isinstance(answer, dict) and 'rejected' in answer:
            raise SystemCallScreenRejected(answer['rejected'])
        return answer

    def wait_for_web_app(self):
        # A new session answers before the web app has loaded.
        WebDriverWait(self.driver, 10).until(lambda d: d.execute_script(
            "return document.readyState === 'complete' && !!window.CallService"))

    def keep_evidence(self, folder):
        """The page's screenshot, the program's windows, the web app's console,
        and the run's timeline with its picture, each kept if it can be."""
        folder.mkdir(parents=True, exist_ok=True)
        steps = {
            'page.png': lambda path: self.driver.save_screenshot(str(path)),
            'windows.png': lambda path: shutil.copy(self.call_screen('screenshot')['path'], path),
            'console.json': lambda path: path.write_text(json.dumps(self.call_screen('console'), indent=1)),
            'timeline.jsonl': lambda path: shutil.copy(self.data_dir / 'timeline.jsonl', path),
            'timeline.html': lambda path: subprocess.run(
                [TIMELINE, str(folder / 'timeline.jsonl'), str(path)], check=True, stdout=subprocess.DEVNULL),
        }
        for name, keep in steps.items():
            try:
                keep(folder / name)
            except Exception as problem:  # one lost piece must not cost the others
                with open(folder / 'not-kept.txt', 'a') as notes:
                    notes.write(f'{name}: {problem!r}\n')
        return folder


def free_loopback_port():
    with socket.socket() as probe:
        probe.bind(('127.0.0.1', 0))
        return probe.getsockname()[1]


def wait_for_driver(url, seconds=20):
    deadline = time.monotonic() + seconds
    while True:
        try:
            with urllib.request.urlopen(url + '/status', timeout=1):
                return
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.1)


@pytest.fixture(scope='session')
def softphone(tmp_path_factory):
    """One driver and one session on the program for each pytest worker."""
    data_dir = tmp_path_factory.mktemp('softphone-data')
    port = free_loopback_port()
    with open(data_dir / 'driver.log', 'wb') as log:
        # A session of its own: the driver, the program and all they start end together.
        driver_process = subprocess.Popen(
            ['/usr/bin/WebKitWebDriver', f'--port={port}', '--host=127.0.0.1'],
            stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
    try:
        url = f'http://127.0.0.1:{port}'
        wait_for_driver(url)
        options = webdriver.WebKitGTKOptions()
        options.set_capability('browserName', 'softphone')
        options.binary_location = SOFTPHONE
        for argument in ['--webdriver', '--headless', '--automation', '--web-dir', WEB_DIR,
                         '--data-dir', str(data_dir), '--timeline', str(data_dir / 'timeline.jsonl')]:
            options.add_argument(argument)
        driver = webdriver.Remote(command_executor=url, options=options)
        try:
            phone = Softphone(driver, data_dir)
            phone.wait_for_web_app()
            yield phone
        finally:
            driver.quit()  # ends the program
    finally:
        os.killpg(driver_process.pid, signal.SIGTERM)
        driver_process.wait()


@pytest.fixture
def app(softphone):
    """The softphone with no call and the web app loaded afresh."""
    softphone.call_screen('reset')
    softphone.driver.refresh()
    softphone.wait_for_web_app()
    return softphone


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    report = (yield).get_result()
    phone = item.funcargs.get('softphone')
    if report.when == 'call' and report.failed and phone is not None:
        folder = phone.keep_evidence(EVIDENCE / item.nodeid.replace('/', '_').replace('::', '.'))
        report.sections.append(('softphone', f'evidence kept in {folder}'))
