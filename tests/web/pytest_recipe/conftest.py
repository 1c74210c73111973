# pytest fixtures for a web app on the softphone, with Debian's python3-pytest,
# python3-pytest-xdist and python3-selenium. One softphone-driver serves the
# whole run, started before the pytest workers (pytest -n 2) with a session
# slot for each; each worker asks it for one session on the program, each test
# starts on the web app loaded afresh, and a failed test keeps what shows why
# in softphone-evidence/<test>/. SOFTPHONE_DRIVER names the driver, SOFTPHONE
# the program, SOFTPHONE_WEB_DIR the web app, SOFTPHONE_TIMELINE the program
# that draws the timeline; by default, the installed ones.
import json
import os
import pathlib
import re
import shutil
import subprocess
import threading

import pytest
from selenium import webdriver
from selenium.webdriver.common.options import ArgOptions
from selenium.webdriver.support.ui import WebDriverWait

SOFTPHONE_DRIVER = os.environ.get('SOFTPHONE_DRIVER', '/usr/bin/softphone-driver')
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
        # After a reload; a new session of softphone-driver's has it loaded.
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


def pass_on(lines):
    """The driver's later lines (refusals, sessions timed out) go on to ours."""
    for line in lines:
        print(line, end='', flush=True)


def start_softphone_driver(sessions):
    """softphone-driver on a free loopback port, and its address."""
    process = subprocess.Popen(
        [SOFTPHONE_DRIVER, '--port', '0', '--max-sessions', str(sessions), '--program', SOFTPHONE],
        stdout=subprocess.PIPE, text=True)
    for line in process.stdout:  # its first line says where; it ends with its parent
        listening = re.match(r'softphone-driver: listening on (http://127\.0\.0\.1:\d+) ', line)
        if listening:
            threading.Thread(target=pass_on, args=(process.stdout,), daemon=True).start()
            return process, listening[1]
    raise RuntimeError(f'softphone-driver ended with {process.wait()}')


def pytest_configure(config):
    # One driver for the whole run, in the process that starts the workers.
    if not hasattr(config, 'workerinput'):
        workers = getattr(config.option, 'numprocesses', None) or 1
        config.softphone_driver, config.softphone_driver_url = start_softphone_driver(workers)


@pytest.hookimpl(optionalhook=True)
def pytest_configure_node(node):
    # pytest-xdist: each worker is told the driver's address.
    node.workerinput['softphone_driver_url'] = node.config.softphone_driver_url


def pytest_unconfigure(config):
    if hasattr(config, 'softphone_driver'):
        config.softphone_driver.terminate()  # ends its sessions and what they started
        config.softphone_driver.wait()


@pytest.fixture(scope='session')
def softphone(request, tmp_path_factory):
    """One session on the program for each pytest worker."""
    config = request.config
    url = config.workerinput['softphone_driver_url'] if hasattr(config, 'workerinput') else config.softphone_driver_url
    data_dir = tmp_path_factory.mktemp('softphone-data')
    # Plain options: WebKitGTKOptions would add webkitgtk:browserOptions, which pass through whole.
    options = ArgOptions()
    options.set_capability('browserName', 'softphone')
    options.set_capability('softphone:options', {
        'webDir': WEB_DIR, 'dataDir': str(data_dir), 'timeline': str(data_dir / 'timeline.jsonl')})
    driver = webdriver.Remote(command_executor=url, options=options)  # answers with the web app loaded
    try:
        yield Softphone(driver, data_dir)
    finally:
        driver.quit()  # ends the program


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
