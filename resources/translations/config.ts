<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>BurnDlg::BurnDlg</name>
    <message>
        <source>The configuration belongs to a chip type this program does not know.</source>
        <translation>该配置所属的芯片类型不被本程序识别。</translation>
    </message>
    <message>
        <source>All Files (*)</source>
        <translation>所有文件 (*)</translation>
    </message>
</context>
</TS>
