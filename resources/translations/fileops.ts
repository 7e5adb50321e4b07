<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>BurnDlg::BurnDlg</name>
    <message>
        <source>Encrypted packages cannot be burned with this chip family.</source>
        <translation>该芯片系列不能烧录加密的固件包。</translation>
    </message>
    <message>
        <source>Select File</source>
        <translation>选择文件</translation>
    </message>
    <message>
        <source>Select save file directory</source>
        <translation>选择保存文件的目录</translation>
    </message>
    <message>
        <source>Save spilt file success.</source>
        <translation>拆分文件保存成功。</translation>
    </message>
    <message>
        <source>Create new fwpkg file success.</source>
        <translation>新建 fwpkg 文件成功。</translation>
    </message>
    <message>
        <source>Images of an encrypted package cannot be saved.</source>
        <translation>加密包中的镜像不能保存。</translation>
    </message>
</context>
</TS>
